// A highlighted box on the overlay: teal tint and frame, 3 px outside the row's box.
import QtQuick

Rectangle {
    property real row_x: 0
    property real row_y: 0
    property real row_width: 0
    property real row_height: 0

    objectName: "highlight_box"
    x: row_x - 3
    y: row_y - 3
    width: row_width + 6
    height: row_height + 6
    radius: 3
    color: "#1F0F6B66"
    border.width: 1
    border.color: "#990F6B66"
}
