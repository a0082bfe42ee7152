// The line under a style option row: 1 px #E0E0E0 at (10, 35), under every row but the last.
import QtQuick

Item {
    id: piece

    property int index: 0
    // Rows of the option list's model; negative when the list has no model (never the last).
    property int row_count: -1
    property real row_width: 0
    readonly property bool last: row_count >= 0 && Math.abs(index - (row_count - 1)) < 0.000001

    Loader {
        objectName: "line"
        active: !piece.last
        sourceComponent: Rectangle {
            x: 10
            y: 35
            width: piece.row_width - 10
            height: 1
            color: "#E0E0E0"
            border.width: 0
        }
    }
}
