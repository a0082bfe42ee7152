// The target box on the chart overlay: a 1.5 px teal box with a faint teal wash inside a 1 px
// white ring, the whole 2 px larger than the box on every side.
import QtQuick

Rectangle {
    id: halo

    property real box_x: 0
    property real box_y: 0
    property real box_width: 0
    property real box_height: 0

    objectName: "target_halo"
    x: box_x - 2
    y: box_y - 2
    width: box_width + 4
    height: box_height + 4
    radius: 0
    color: "transparent"
    border.width: 1
    border.color: "#CCFFFFFF"

    Rectangle {
        objectName: "target_box"
        x: 1
        y: 1
        width: halo.box_width + 2
        height: halo.box_height + 2
        radius: 0
        color: "#0D0F6B66"
        border.width: 1.5
        border.color: "#0F6B66"
    }
}
