// Where a shape smaller than its matrix cell sits in that cell: nine 14 px squares on a 16 px
// pitch, numbered row by row from the top left (4 is the centre). A click chooses its cell and
// reports it through `chosen`; users keep `value` linked both ways with the number it stands for.
// The grid is a Tab stop: focused it is outlined, and the arrows choose the cell beside the chosen
// one.
import QtQuick

Item {
    id: grid

    property int value: 4

    signal chosen(int value)

    width: 46
    height: 46
    activeFocusOnTab: true
    Keys.onPressed: event => {
        const column = grid.value % 3;
        const row = Math.floor(grid.value / 3);
        let next = grid.value;
        if (event.key === Qt.Key_Left)
            next = row * 3 + Math.max(column - 1, 0);
        else if (event.key === Qt.Key_Right)
            next = row * 3 + Math.min(column + 1, 2);
        else if (event.key === Qt.Key_Up)
            next = Math.max(row - 1, 0) * 3 + column;
        else if (event.key === Qt.Key_Down)
            next = Math.min(row + 1, 2) * 3 + column;
        else {
            event.accepted = false;
            return;
        }
        event.accepted = true;
        if (next === grid.value)
            return;
        grid.value = next;
        grid.chosen(next);
    }

    Rectangle {
        objectName: "anchor_focus"
        visible: grid.activeFocus
        x: -3
        y: -3
        width: grid.width + 6
        height: grid.height + 6
        radius: 4
        color: "transparent"
        border.width: 2
        border.color: "#0F6B66"
    }

    Repeater {
        model: 9

        Rectangle {
            id: cell
            required property int index
            readonly property bool is_chosen: grid.value === index
            objectName: "anchor_cell_" + index
            x: (index % 3) * 16
            y: Math.floor(index / 3) * 16
            width: 14
            height: 14
            radius: 2
            border.width: 1
            color: is_chosen ? "#0F6B66" : touch.containsMouse ? "#F0F0F0" : "#FFFFFF"
            border.color: is_chosen ? "#0F6B66" : touch.containsMouse ? "#616161" : "#D1D1D1"
            Accessible.role: Accessible.RadioButton
            Accessible.name: ["Top left", "Top", "Top right", "Left", "Centre", "Right",
                              "Bottom left", "Bottom", "Bottom right"][index]
            Accessible.checked: is_chosen

            MouseArea {
                id: touch
                anchors.fill: parent
                hoverEnabled: true
                Accessible.ignored: true
                onClicked: {
                    if (grid.value === cell.index)
                        return;
                    grid.value = cell.index;
                    grid.chosen(cell.index);
                }
            }
        }
    }
}
