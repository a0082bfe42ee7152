// One cell of the data sheet's grid: its ground (the selection tint, grey for the heading row and
// the name column), its text on one line, elided at the end, and its right and bottom grid lines.
import QtQuick

Rectangle {
    id: cell

    property string text: ""
    property int column: 0
    property int row: 0
    // The window's selection and current cell.
    property int sel_top: 0
    property int sel_bottom: 0
    property int sel_left: 0
    property int sel_right: 0
    property int active_row: 0
    property int active_col: 0

    readonly property bool first_column: Math.abs(column) < 0.000001
    readonly property bool selected: sel_top <= row && row <= sel_bottom
                                     && sel_left <= column && column <= sel_right
    readonly property bool current: row === active_row && column === active_col

    x: first_column ? 0 : 96 + 80 * (column - 1)
    y: 0
    width: first_column ? 96 : 80
    height: 26
    color: selected && !current ? "#E8F3F2"
                                : (row === 0 || first_column ? "#F3F3F3" : "#FFFFFF")

    Text {
        x: 8
        width: cell.width - 16
        height: implicitHeight
        y: (26 - height) / 2
        text: cell.text
        textFormat: Text.PlainText
        color: "#242424"
        font.family: "Segoe UI"
        font.pixelSize: 13
        font.weight: cell.row === 0 ? 600 : 400
        elide: Text.ElideRight
        wrapMode: Text.NoWrap
        maximumLineCount: 1
        horizontalAlignment: cell.row === 0 || cell.first_column ? Text.AlignLeft : Text.AlignRight
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: cell.text
    }
    Rectangle {
        x: cell.width - 1
        y: 0
        width: 1
        height: 26
        color: "#E0E0E0"
    }
    Rectangle {
        x: 0
        y: 25
        width: cell.width
        height: 1
        color: "#E0E0E0"
    }
}
