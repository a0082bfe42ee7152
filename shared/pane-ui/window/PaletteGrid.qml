// The theme colours with their shades, ten to a row: the plain colours first and five rows of
// shades under them, `size` + 3 apart with 3 more under the first row. Reports a click as
// (column 1 ... 10, row 0 ... 5) and the name (`names`, by index) of the cell the pointer
// entered. The cell at `selected_index` is ringed; the ring follows the index as given, so an
// index past the colours draws it past the cells. Every cell is a Tab stop; the arrows move the
// focus through the grid.
import QtQuick
import Corvella.Pane

Item {
    id: grid

    property var colors: []
    property var names: []
    property int selected_index: -1
    property real size: 20
    property bool tooltips_on: false

    signal cell_clicked(int column, int row)
    signal hovered(string name)

    // The focus to the cell `columns` and `rows` away from `index`, held inside the grid.
    function step_from(index, columns, rows) {
        const count = cells.count;
        let target = index + columns + 10 * rows;
        if (target < 0 || target >= count)
            target = index;
        const cell = cells.itemAt(target);
        if (cell)
            cell.take_keys();
    }

    function cell_x(index) {
        return (index % 10) * (size + 3);
    }
    function cell_y(index) {
        const row = Math.floor(index / 10);
        return row * (size + 3) + (row > 0 ? 3 : 0);
    }

    Repeater {
        id: cells
        model: grid.colors
        SwatchCell {
            required property int index
            required property var modelData
            x: grid.cell_x(index)
            y: grid.cell_y(index)
            width: grid.size
            height: grid.size
            tooltip: grid.names && index < grid.names.length ? String(grid.names[index]) : ""
            tooltips_on: grid.tooltips_on
            keyboard: true
            color: modelData
            onClicked: grid.cell_clicked(index % 10 + 1, Math.floor(index / 10))
            onStep: (columns, rows) => grid.step_from(index, columns, rows)
            onHover_changed: entered => {
                if (entered)
                    grid.hovered(tooltip);
            }
        }
    }

    Loader {
        objectName: "selection_ring"
        active: grid.selected_index >= 0
        sourceComponent: Rectangle {
            x: grid.cell_x(grid.selected_index) - 2
            y: grid.cell_y(grid.selected_index) - 2
            width: grid.size + 4
            height: grid.size + 4
            radius: 4
            color: "transparent"
            border.width: 1.5
            border.color: "#242424"
        }
    }
}
