// The selection's second box on the chart overlay: a thin dark outline, black at 15 %.
import QtQuick

Rectangle {
    property rect box: Qt.rect(0, 0, 0, 0)

    objectName: "selection_ghost_outline"
    x: box.x
    y: box.y
    width: box.width
    height: box.height
    radius: 0
    color: "transparent"
    border.width: 1
    border.color: "#26000000"
}
