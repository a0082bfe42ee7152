// The box of an element that carries eight resize grips: a 1 px teal outline.
import QtQuick

Rectangle {
    property real box_x: 0
    property real box_y: 0
    property real box_width: 0
    property real box_height: 0

    objectName: "resize_box_outline"
    x: box_x
    y: box_y
    width: box_width
    height: box_height
    radius: 0
    color: "transparent"
    border.width: 1
    border.color: "#0F6B66"
}
