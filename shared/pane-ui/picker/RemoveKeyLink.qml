// "Remove" at the end of the API key's note while a key is saved: the pane's small link, as wide
// as its word, raising `remove_api_key` on every click.
import QtQuick
import Corvella.Pane

LinkText {
    objectName: "remove_key_link"
    property QtObject picker_state: ModelPickerState
    text: "Remove"
    tab_stop: true
    width: Math.ceil(implicitWidth)
    onClicked: picker_state.remove_api_key()
}
