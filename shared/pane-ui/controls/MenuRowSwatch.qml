// A menu row's colour swatch in its icon slot: 14 × 14 at (3, 8), the colour with its alpha.
import QtQuick
import Corvella.Pane

Item {
    id: part

    property menuEntry entry

    width: 20
    height: 30

    Rectangle {
        x: 3
        y: 8
        width: 14
        height: 14
        radius: 3
        color: part.entry.color
        border.width: 1
        border.color: "#24000000"
    }
}
