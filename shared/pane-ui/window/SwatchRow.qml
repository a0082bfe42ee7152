// One row of colour swatches, `swatch_size` square and 3 px apart; nothing wraps. Reports the
// index of a clicked swatch and the name of the one the pointer entered.
import QtQuick
import Corvella.Pane

Item {
    id: swatch_row

    property var colors: []
    property var names: []
    property real swatch_size: 20

    signal clicked(int index)
    signal hovered(string name)

    height: swatch_size

    Repeater {
        model: swatch_row.colors
        PaletteCell {
            required property int index
            required property var modelData
            x: index * (swatch_row.swatch_size + 3)
            width: swatch_row.swatch_size
            height: swatch_row.swatch_size
            name: swatch_row.names && index < swatch_row.names.length
                  ? String(swatch_row.names[index]) : ""
            color: modelData
            onClicked: swatch_row.clicked(index)
            onHovered: name => swatch_row.hovered(name)
        }
    }
}
