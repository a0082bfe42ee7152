// A palette: one rounded 18 × 18 colour cell per entry, ten to a line, lines 22 apart with 4 px
// more below the first. The colour in use wears a teal ring, the highlighted or hovered cell a
// dark one. Reports clicks and the pointer entering a cell by entry index.
import QtQuick

Item {
    id: grid

    property var entries: null
    property int highlighted_index: -1

    signal picked(int index)
    signal hovered(int index)

    Repeater {
        model: grid.entries
        Item {
            id: cell
            required property int index
            // Named apart from the rectangle's own colour, which the role would shadow.
            required property color color
            required property bool current
            readonly property int column: index % 10
            readonly property int line: Math.floor(index / 10)
            readonly property bool marked: index === grid.highlighted_index || touch.containsMouse
            objectName: "swatch_" + index
            x: column * 22 + 1
            y: line * 22 + (line > 0 ? 4 : 0)
            width: 18
            height: 18

            Rectangle {
                objectName: "face"
                x: 0
                y: 0
                width: 18
                height: 18
                radius: 3
                color: cell.color
                border.width: cell.current || cell.marked ? 2 : 1
                border.color: cell.current ? "#0F6B66" : cell.marked ? "#242424" : "#24000000"
            }

            MouseArea {
                id: touch
                x: 0
                y: 0
                width: 18
                height: 18
                hoverEnabled: true
                onContainsMouseChanged: {
                    if (containsMouse)
                        grid.hovered(cell.index);
                }
                onClicked: grid.picked(cell.index)
            }
        }
    }
}
