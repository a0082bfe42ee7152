// One row of colour cells, `size` square and 3 apart, in list order; nothing wraps or clips, so an
// eleventh cell of 20 lies past a 227-wide strip. The cells show no hint bubble: the host names
// the colour under the pointer itself, from `hovered`. Reports a click as the cell's index. Every
// cell is a Tab stop; Left and Right move the focus along the row.
import QtQuick
import Corvella.Pane

Item {
    id: strip

    property var colors: []
    property var names: []
    property real size: 20

    signal pick(int index)
    signal hovered(string name)

    height: size

    Repeater {
        id: cells
        model: strip.colors
        SwatchCell {
            required property int index
            required property var modelData
            x: index * (strip.size + 3)
            width: strip.size
            height: strip.size
            tooltip: strip.names && index < strip.names.length ? String(strip.names[index]) : ""
            tooltips_on: false
            keyboard: true
            color: modelData
            onClicked: strip.pick(index)
            onStep: (columns, rows) => {
                const next = cells.itemAt(index + columns);
                if (rows === 0 && next)
                    next.take_keys();
            }
            onHover_changed: entered => {
                if (entered)
                    strip.hovered(tooltip);
            }
        }
    }
}
