// A plain cell of the colour palette's grids: a square of its colour under a thin border that
// darkens under the pointer. Reports a click and, when the pointer enters it, its name; what a
// click chooses is the grid's business.
import QtQuick

Rectangle {
    id: cell

    property string name: ""

    signal clicked()
    signal hovered(string name)

    width: 20
    height: 20
    radius: 3
    border.width: 1
    border.color: touch.containsMouse ? "#616161" : "#1A000000"
    Accessible.role: Accessible.Button
    Accessible.name: name

    MouseArea {
        id: touch
        anchors.fill: parent
        hoverEnabled: true
        Accessible.ignored: true
        onContainsMouseChanged: {
            if (containsMouse)
                cell.hovered(cell.name);
        }
        onClicked: cell.clicked()
    }
}
