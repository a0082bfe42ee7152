// A white veil (white at 72 %) laid over a part of the chart on the overlay, one per guide row.
import QtQuick

Rectangle {
    property real row_x: 0
    property real row_y: 0
    property real row_width: 0
    property real row_height: 0

    objectName: "guide_veil"
    x: row_x
    y: row_y
    width: row_width
    height: row_height
    radius: 0
    color: "#B8FFFFFF"
    border.width: 0
}
