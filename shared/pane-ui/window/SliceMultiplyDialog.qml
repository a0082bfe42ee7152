// "Slice or multiply": cuts the selected shape into equal pieces, or repeats it in rows and
// columns.
import QtQuick
import Corvella.Pane

ArrangeDialog {
    id: dialog

    property real row_count: 2
    property real column_count: 2
    property alias mode_choice: mode.selected

    title: "Slice or multiply"
    description: ToolDialogState.multiply_mode
                 ? "Repeats the selected shape in rows and columns, starting where it is."
                 : "Cuts the selected shape into equal pieces that together fill it."
    onApply_pressed: apply((ToolDialogState.multiply_mode ? "cvMultiply?rows=" : "cvSlice?rows=")
                           + number_text(row_count) + "&cols=" + number_text(column_count))

    SegmentedChoice {
        id: mode
        objectName: "mode_choice"
        options: ["Slice", "Multiply"]
        selected: ToolDialogState.multiply_mode ? 1 : 0
    }
    NumberFieldRow {
        label: "Rows"
        value: dialog.row_count
        minimum: 1
        maximum: 100
        onValue_edited: edited => dialog.row_count = edited
    }
    NumberFieldRow {
        label: "Columns"
        value: dialog.column_count
        minimum: 1
        maximum: 100
        onValue_edited: edited => dialog.column_count = edited
    }
}
