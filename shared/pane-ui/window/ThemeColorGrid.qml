// The theme colours with their shades: one column per theme colour, its colour on top and five
// lighter and darker shades under it; reports the theme index (1 ...) and shade (0 ... 5) of a
// click and the name of the cell the pointer entered. The selected cell is ringed.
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

    readonly property var shade_steps: [0, 0.8, 0.6, 0.4, -0.25, -0.5]
    readonly property var shade_words: ["", ", Lighter 80%", ", Lighter 60%", ", Lighter 40%",
                                        ", Darker 25%", ", Darker 50%"]

    function shaded(color, step) {
        const c = Qt.color(color);
        if (step >= 0)
            return Qt.rgba(c.r + (1 - c.r) * step, c.g + (1 - c.g) * step, c.b + (1 - c.b) * step, 1);
        return Qt.rgba(c.r * (1 + step), c.g * (1 + step), c.b * (1 + step), 1);
    }

    Repeater {
        id: columns
        model: grid.colors
        Item {
            id: column
            required property int index
            required property var modelData
            x: index * (grid.swatch_size + 3)
            width: grid.swatch_size
            height: 6 * grid.swatch_size + 5 * 3 + 3

            Repeater {
                model: 6
                ColorSwatch {
                    required property int index
                    x: 0
                    y: index * (grid.swatch_size + 3) + (index > 0 ? 3 : 0)
                    width: grid.swatch_size
                    height: grid.swatch_size
                    picks: false
                    name: (grid.labels && column.index < grid.labels.length
                           ? String(grid.labels[column.index]) : "") + grid.shade_words[index]
                    choice: ColorTools.choice(2, grid.shaded(column.modelData,
                                                             grid.shade_steps[index]), 0, 0)
                    onClicked: grid.clicked(column.index + 1, index)
                    onHovered: name => grid.hovered(name)
                }
            }
        }
    }

    Loader {
        active: grid.selected_index >= 0
        sourceComponent: Rectangle {
            x: (grid.selected_index % 10) * (grid.swatch_size + 3) - 2
            y: Math.floor(grid.selected_index / 10) * (grid.swatch_size + 3) - 2
            width: grid.swatch_size + 4
            height: grid.swatch_size + 4
            radius: 4
            color: "transparent"
            border.width: 2
            border.color: "#0F6B66"
        }
    }
}
