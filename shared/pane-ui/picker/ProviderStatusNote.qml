// The settings' last row while the program has something to say about the harness: red, wrapped.
import QtQuick
import Corvella.Pane

Text {
    objectName: "provider_status_note"
    property QtObject picker_state: ModelPickerState
    text: picker_state.picker_notice_text
    textFormat: Text.PlainText
    font.pixelSize: 11
    color: "#C50F1F"
    wrapMode: Text.WordWrap
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
