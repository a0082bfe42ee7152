// One row of the data sheet's grid: a `DataSheetCell` for each of its texts, placed by column.
// It draws nothing of its own and takes no input.
import QtQuick
import Corvella.Pane

Item {
    id: sheet_row

    property int row: 0
    property var cells: []
    property real grid_width: 320
    property int sel_top: 0
    property int sel_bottom: 0
    property int sel_left: 0
    property int sel_right: 0
    property int active_row: 0
    property int active_col: 0

    x: 0
    y: 4 + 26 * row
    width: grid_width
    height: 26

    Repeater {
        model: sheet_row.cells
        DataSheetCell {
            required property int index
            required property var modelData
            text: modelData
            column: index
            row: sheet_row.row
            sel_top: sheet_row.sel_top
            sel_bottom: sheet_row.sel_bottom
            sel_left: sheet_row.sel_left
            sel_right: sheet_row.sel_right
            active_row: sheet_row.active_row
            active_col: sheet_row.active_col
        }
    }
}
