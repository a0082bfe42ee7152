// The theme colours with their shades: `colors` holds the cells row by row, ten theme colours a
// row, the plain colours first and five rows of lighter and darker shades under them (3 px apart,
// with 3 more under the first row). Reports a click as (theme 1 ... 10, shade row 0 ... 5) and
// the name (`labels`, by index) of the cell the pointer entered. The selected cell is ringed.
import QtQuick
import Corvella.Pane

Item {
    id: grid

    property var colors: []
    property var labels: []
    property int selected_index: -1
    property real swatch_size: 20

    signal clicked(int theme, int shade)
    signal hovered(string name)

    function cell_x(index) {
        return (index % 10) * (swatch_size + 3);
    }
    function cell_y(index) {
        const shade = Math.floor(index / 10);
        return shade * (swatch_size + 3) + (shade > 0 ? 3 : 0);
    }

    Repeater {
        model: grid.colors
        PaletteCell {
            required property int index
            required property var modelData
            x: grid.cell_x(index)
            y: grid.cell_y(index)
            width: grid.swatch_size
            height: grid.swatch_size
            name: grid.labels && index < grid.labels.length ? String(grid.labels[index]) : ""
            color: modelData
            onClicked: grid.clicked(index % 10 + 1, Math.floor(index / 10))
            onHovered: name => grid.hovered(name)
        }
    }

    Loader {
        active: grid.selected_index >= 0
        sourceComponent: Rectangle {
            x: grid.cell_x(grid.selected_index) - 2
            y: grid.cell_y(grid.selected_index) - 2
            width: grid.swatch_size + 4
            height: grid.swatch_size + 4
            radius: 4
            color: "transparent"
            border.width: 2
            border.color: "#0F6B66"
        }
    }
}
