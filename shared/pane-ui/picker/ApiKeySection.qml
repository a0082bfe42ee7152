// The OpenRouter key in the harness's settings: the label, the secret field (empty each time the
// section is made; its placeholder says whether a key is saved) with "Save" beside it (under it
// where the row is short), the note of where
// the key is kept with "Remove" 8 after it while one is saved, and an 8 px gap. Enter and "Save"
// hand the text, as typed, to `save_api_key`.
import QtQuick
import Corvella.Pane

Column {
    id: section

    // The picker's state (a stand-in in the gallery).
    property QtObject picker_state: ModelPickerState

    function save() {
        picker_state.save_api_key(key_field.text);
    }

    spacing: 4

    Text {
        objectName: "api_key_label"
        width: section.width
        text: "API key"
        textFormat: Text.PlainText
        font.pixelSize: 11
        font.weight: 600
        color: PickerPalette.text
        maximumLineCount: 1
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Item {
        objectName: "api_key_row"
        // Where the field beside "Save" would be narrower than this, "Save" goes under it: the
        // key is never typed into a field too narrow to show it.
        readonly property bool stacked: section.width - 6 - save_button.width < 120
        width: section.width
        height: stacked ? 28 + 4 + save_button.height : 28

        TextField {
            id: key_field
            objectName: "api_key_field"
            width: parent.stacked ? section.width
                                  : Math.max(0, section.width - 6 - save_button.width)
            secret: true
            placeholder: picker_state.key_saved ? "Saved. Paste a new one to replace it"
                                                    : "Paste your OpenRouter key"
            onAccepted: section.save()
        }
        ActionButton {
            id: save_button
            objectName: "api_key_save"
            x: parent.stacked ? 0 : key_field.width + 6
            y: parent.stacked ? 28 + 4 : 0
            text: "Save"
            min_width: 56
            onClicked: section.save()
        }
    }
    Item {
        objectName: "api_key_note_row"
        width: section.width
        height: Math.max(note.height, remove_place.item ? remove_place.item.height : 0)

        Text {
            id: note
            objectName: "api_key_note"
            width: Math.max(0, section.width - (remove_place.item ? remove_place.item.width + 8 : 0))
            text: "Kept in " + picker_state.key_store_name + "."
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: PickerPalette.note_text
            wrapMode: Text.WordWrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Loader {
            id: remove_place
            objectName: "remove_key_place"
            active: picker_state.key_saved
            x: note.width + 8
            sourceComponent: RemoveKeyLink {
                picker_state: section.picker_state
            }
        }
    }
    Item {
        objectName: "api_key_gap"
        width: section.width
        height: 8
    }
}
