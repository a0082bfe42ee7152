// The picker's note about the built-in model service (`service_status`: sign in first, its
// models are loading ...) in a light teal box 8 in from the main column's edges; while nobody is
// signed in, the primary "Sign in" (at least 64 wide) stands beside the sentence, centred on it,
// and raises `sign_in`. Once signed in the sentence takes the whole row.
import QtQuick
import Corvella.Pane

Item {
    id: note

    // The picker's state (a stand-in in the gallery).
    property QtObject picker_state: ModelPickerState

    property bool signed_in: SignInState.account_name !== ""
    // The button's width: its label's + 28, at least 64.
    readonly property real button_width: button_slot.item ? button_slot.item.button_width : 0
    // In a note with no room at all for the sentence beside the button (the pane at its
    // smallest), the button stands under the sentence instead.
    readonly property bool stacked: button_width > 0 && note.width - 32 - button_width - 8 < 1
    readonly property real sentence_width: Math.max(0, box.width - 16
                                                    - (button_width > 0 && !stacked
                                                       ? button_width + 8 : 0))
    readonly property real sentence_height: Math.ceil(sentence.implicitHeight)

    // From the sentence's own height (not its laid-out one, which follows the box's height).
    implicitHeight: (stacked ? sentence_height + 8 + 28
                             : Math.max(sentence_height, button_width > 0 ? 28 : 0)) + 16
    implicitWidth: 16 + 16 + (button_width > 0 ? button_width + 8 : 0)

    Rectangle {
        id: box
        objectName: "sign_in_box"
        x: 8
        width: Math.max(16 + (note.button_width > 0 && !note.stacked ? note.button_width + 8 : 0),
                        note.width - 16)
        height: note.height
        radius: 4
        color: PickerPalette.accent_tint

        Text {
            id: sentence
            objectName: "sign_in_sentence"
            x: 8
            y: 8
            width: note.sentence_width
            height: note.stacked ? note.sentence_height : Math.max(implicitHeight, box.height - 16)
            text: picker_state.service_status
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: PickerPalette.text
            // An address longer than the line breaks where it must.
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Loader {
            id: button_slot
            objectName: "sign_in_slot"
            active: !note.signed_in
            visible: active
            x: note.stacked ? 8 : box.width - 8 - note.button_width
            y: note.stacked ? 8 + note.sentence_height + 8 : 8
            width: note.stacked ? Math.max(0, box.width - 16) : note.button_width
            height: note.stacked ? 28 : Math.max(0, box.height - 16)
            sourceComponent: Item {
                readonly property real button_width: button.preferred_width
                ActionButton {
                    id: button
                    objectName: "sign_in_button"
                    text: "Sign in"
                    primary: true
                    min_width: 64
                    width: Math.max(button_slot.width, 64)
                    y: Math.max(0, (button_slot.height - 28) / 2)
                    onClicked: picker_state.sign_in()
                }
            }
        }
    }
}
