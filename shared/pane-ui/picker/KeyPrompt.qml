// The picker's request for an OpenRouter key: a light teal panel 8 in from the main column's
// edges with the sentence, the key row (a secret field that starts empty each time the panel is
// made, and the primary "Save") and the line that tells where the key is kept, or, in red, why
// it was refused. Enter and "Save" both hand the text, as typed, to `save_api_key`.
import QtQuick
import Corvella.Pane

Item {
    id: prompt

    // The picker's state (a stand-in in the gallery).
    property QtObject picker_state: ModelPickerState

    readonly property string status_text: picker_state.picker_notice_text !== ""
        ? picker_state.picker_notice_text
        : "Kept in " + picker_state.key_store_name + ", not in a file."
    // The key row needs the button's 56 and the spacing: 62, and 16 more for the column inside.
    readonly property real min_box_width: 62 + 16

    function save() {
        picker_state.save_api_key(key_field.text);
    }

    implicitHeight: column.height
    implicitWidth: min_box_width + 16

    Rectangle {
        id: box
        objectName: "key_prompt_box"
        x: 8
        width: Math.max(prompt.min_box_width, prompt.width - 16)
        height: prompt.height
        radius: 4
        color: PickerPalette.accent_tint

        Column {
            id: column
            x: 8
            width: box.width - 16
            topPadding: 8
            bottomPadding: 8
            spacing: 6

            Text {
                objectName: "key_prompt_sentence"
                width: column.width
                text: "Paste your OpenRouter key to use these models."
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: PickerPalette.text
                wrapMode: Text.WordWrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            // The field takes what the button (its own width, at least 56) and the 6 between
            // leave.
            Item {
                objectName: "key_prompt_row"
                width: column.width
                height: 28

                TextField {
                    id: key_field
                    objectName: "key_prompt_field"
                    width: Math.max(0, column.width - 6 - save_button.width)
                    secret: true
                    placeholder: "sk-or-\u2026"
                    onAccepted: prompt.save()
                }
                ActionButton {
                    id: save_button
                    objectName: "key_prompt_save"
                    x: key_field.width + 6
                    text: "Save"
                    primary: true
                    min_width: 56
                    onClicked: prompt.save()
                }
            }
            Text {
                objectName: "key_prompt_status"
                width: column.width
                text: prompt.status_text
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: picker_state.picker_notice_text !== "" ? "#C50F1F"
                                                                  : PickerPalette.note_text
                wrapMode: Text.WordWrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
