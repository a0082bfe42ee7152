// The model picker's pop-up: for now only its card. The chat view sizes it; its root offers its
// width and height and nothing else.
import QtQuick
import Corvella.Pane

PopupCard {
    id: picker
    objectName: "model_picker_card"
}
