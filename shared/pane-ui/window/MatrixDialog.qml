// "Align in matrix": the selected shapes in a grid of so many columns, in their natural sizes or
// in equal cells.
import QtQuick
import Corvella.Pane

ArrangeDialog {
    id: dialog

    property real columns: 3
    property alias cell_choice: size_choice.selected

    title: "Align in matrix"
    description: "Lines the selected shapes up in rows and columns."
    onApply_pressed: apply("cvMatrix?cols=" + number_text(columns) + "&equal="
                           + (ToolDialogState.matrix_equal_cells ? 1 : 0))

    NumberFieldRow {
        label: "Columns"
        value: dialog.columns
        minimum: 1
        maximum: 50
        onValue_edited: edited => dialog.columns = edited
    }
    SegmentedChoice {
        id: size_choice
        objectName: "cell_choice"
        options: ["Natural size", "Equal cells"]
        selected: ToolDialogState.matrix_equal_cells ? 1 : 0
    }
}
