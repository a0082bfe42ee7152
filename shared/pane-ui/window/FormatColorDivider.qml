// A hairline between two groups of the format colours column: a 7-high cell with its line at y 3.
import QtQuick

Item {
    id: divider

    height: 7

    Rectangle {
        x: 0
        y: 3
        width: divider.width
        height: 1
        color: "#E0E0E0"
    }
}
