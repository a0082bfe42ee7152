// The selection's second box on the chart overlay: a thin dark outline, black at 15 %.
import QtQuick

Rectangle {
    property real box_x: 0
    property real box_y: 0
    property real box_width: 0
    property real box_height: 0

    objectName: "selection_ghost_outline"
    x: box_x
    y: box_y
    width: box_width
    height: box_height
    radius: 0
    color: "transparent"
    border.width: 1
    border.color: "#26000000"
}
