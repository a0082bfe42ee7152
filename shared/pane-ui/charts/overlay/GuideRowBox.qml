// A white veil (white at 72 %) laid over a part of the chart on the overlay, one per guide row.
import QtQuick

Rectangle {
    property rect box: Qt.rect(0, 0, 0, 0)

    objectName: "guide_veil"
    x: box.x
    y: box.y
    width: box.width
    height: box.height
    radius: 0
    color: "#B8FFFFFF"
    border.width: 0
}
