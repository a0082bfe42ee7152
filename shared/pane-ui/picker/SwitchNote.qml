// The grey note under the picker's list that choosing here starts a new chat
// (`ModelPickerState.new_chat_notice`), 12 in from both sides of the main column, wrapped.
import QtQuick
import Corvella.Pane

Item {
    id: note

    implicitHeight: sentence.height
    implicitWidth: sentence.implicitWidth + 24

    Text {
        id: sentence
        objectName: "switch_note_text"
        x: 12
        width: Math.max(0, note.width - 24)
        text: ModelPickerState.new_chat_notice
        textFormat: Text.PlainText
        font.pixelSize: 11
        color: PickerPalette.note_text
        wrapMode: Text.WordWrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
