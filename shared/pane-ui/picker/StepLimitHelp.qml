// What the step limit does and how to write it (the harness's sentence), grey and wrapped.
import QtQuick
import Corvella.Pane

Text {
    objectName: "step_limit_help"
    property QtObject picker_state: ModelPickerState
    text: picker_state.step_limit_help
    textFormat: Text.PlainText
    font.pixelSize: 11
    color: PickerPalette.note_text
    wrapMode: Text.WordWrap
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
