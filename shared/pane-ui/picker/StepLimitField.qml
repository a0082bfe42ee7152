// How many steps (turns for Claude Code) one message may take: the program's `step_limit_text`
// until the user types, "16" as the placeholder, and Enter hands the text, as typed, to
// `set_step_limit` (the program reads it).
import QtQuick
import Corvella.Pane

TextField {
    objectName: "step_limit_field"
    property QtObject picker_state: ModelPickerState
    text: picker_state.step_limit_text
    placeholder: picker_state.step_limit_hint
    onAccepted: picker_state.set_step_limit(text)
}
