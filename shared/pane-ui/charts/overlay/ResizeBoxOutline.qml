// The box of an element that carries eight resize grips: a 1 px teal outline.
import QtQuick
import Corvella.Pane

Rectangle {
    property rect box: Qt.rect(0, 0, 0, 0)

    objectName: "resize_box_outline"
    x: box.x
    y: box.y
    width: box.width
    height: box.height
    radius: 0
    color: "transparent"
    border.width: 1
    border.color: OverlayPalette.teal
}
