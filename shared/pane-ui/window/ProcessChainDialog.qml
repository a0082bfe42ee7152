// "Align process chain": the selected shapes as one chain of arrows at the point angle, equal or
// natural widths, at the height of its field.
import QtQuick
import Corvella.Pane

ArrangeDialog {
    id: dialog

    property alias widths_choice: widths.selected
    property alias height_field: height_row

    title: "Align process chain"
    description: "Lines the selected shapes up as one chain, left to right."
    onApply_pressed: apply("cvProcessChain?angle=" + number_text(ToolDialogState.chain_point_angle)
                           + "&height=" + number_text(ToolDialogState.chain_height)
                           + "&equal=" + (ToolDialogState.chain_equal_widths ? 1 : 0))

    SegmentedChoice {
        id: widths
        objectName: "widths_choice"
        options: ["Natural widths", "Equal widths"]
        selected: ToolDialogState.chain_equal_widths ? 1 : 0
    }
    DecimalFieldRow {
        id: height_row
        objectName: "chain_height"
        label: "Height"
        value: ToolDialogState.chain_height
        minimum: 0
        maximum: 2000
        increment: 0.1
        onValue_edited: edited => ToolDialogState.chain_height = edited
    }
}
