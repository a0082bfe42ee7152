// The thin line between groups of the composer's menu: 1 px, 10 px in from both edges of the
// menu, centred in its row.
import QtQuick

Rectangle {
    id: line

    property real row_height: 9
    property real menu_width: 0

    x: 6
    y: (line.row_height - 1) / 2
    width: line.menu_width - 4 - 4 - 12
    height: 1
    radius: 0
    color: "#E0E0E0"
    border.width: 0
    Accessible.ignored: true
}
