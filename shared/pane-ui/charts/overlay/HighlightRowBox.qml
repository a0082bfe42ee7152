// A highlighted box on the overlay: teal tint and frame, 3 px outside the row's box.
import QtQuick

Rectangle {
    property rect box: Qt.rect(0, 0, 0, 0)

    objectName: "highlight_box"
    x: box.x - 3
    y: box.y - 3
    width: box.width + 6
    height: box.height + 6
    radius: 3
    color: "#1F0F6B66"
    border.width: 1
    border.color: "#990F6B66"
}
