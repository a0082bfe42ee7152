// The target box on the chart overlay: a 1.5 px teal box with a faint teal wash inside a 1 px
// white ring, the whole 2 px larger than the box on every side.
import QtQuick
import Corvella.Pane

Rectangle {
    id: halo

    property rect box: Qt.rect(0, 0, 0, 0)

    objectName: "target_halo"
    x: box.x - 2
    y: box.y - 2
    width: box.width + 4
    height: box.height + 4
    radius: 0
    color: "transparent"
    border.width: 1
    border.color: OverlayPalette.white_ring

    Rectangle {
        objectName: "target_box"
        x: 1
        y: 1
        width: halo.box.width + 2
        height: halo.box.height + 2
        radius: 0
        color: "#0D0F6B66"
        border.width: 1.5
        border.color: OverlayPalette.teal
    }
}
