// The token count at which a chat's older messages are summarized ("200K", "1M"): the program's
// `threshold_text` until the user types, the harness's placeholder while empty, and Enter hands
// the text, as typed, to `set_compaction_threshold` (the program reads it).
import QtQuick
import Corvella.Pane

TextField {
    objectName: "compaction_threshold_field"
    property QtObject picker_state: ModelPickerState
    text: picker_state.threshold_text
    placeholder: picker_state.threshold_placeholder
    onAccepted: picker_state.set_compaction_threshold(text)
}
