// A 4 px rounded bar standing for a line of body text on a preview card.
import QtQuick

Rectangle {
    property real line_x: 0
    property real line_y: 0
    property real line_width: 0
    x: line_x
    y: line_y
    width: line_width
    height: 4
    radius: 2
    border.width: 0
    border.color: "transparent"
}
