// The model picker's pop-up: for now only its card, whose face takes the clicks on it (they do
// not reach the catcher beneath, which would close it). The chat view sizes it; its root offers
// its width and height and nothing else.
import QtQuick
import Corvella.Pane

PopupCard {
    id: picker
    objectName: "model_picker_card"

    MouseArea {
        width: picker.width
        height: picker.height
        Accessible.ignored: true
    }
}
