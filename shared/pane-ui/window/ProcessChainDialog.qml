// "Align process chain": the selected chevrons and pentagons as one chain, left to right, at the
// point angle, height and spacing of its fields, with their own or equal widths. The values are
// ToolDialogState members; the program refreshes the angle and height from the selection when
// the dialog opens.
import QtQuick
import Corvella.Pane

ArrangeDialog {
    id: dialog

    property alias widths_choice: widths_choice
    property alias height_field: height_row

    function command() {
        return "cvProcessChain?angle=" + number_text(ToolDialogState.chain_point_angle)
               + "&height=" + number_text(ToolDialogState.chain_height)
               + "&gap=" + number_text(ToolDialogState.chain_spacing)
               + "&equal=" + (ToolDialogState.chain_equal_widths ? 1 : 0);
    }

    refused: angle_row.refused || spacing_row.refused || height_row.refused
    refusal_text: height_row.refused ? decimal_refusal_text
                                     : "A box framed in red holds no whole number: correct it to apply."
    title: "Align process chain"
    description: "Lines up the selected chevrons and pentagons left to right, each point in the next one's notch. The last one selected keeps its place and sets the starting angle and height."
    onApply_pressed: apply(command())

    // The fields go onto further lines when they don't fit on one.
    Flow {
        objectName: "chain_fields"
        width: dialog.width - 28
        spacing: 16
        Column {
            spacing: 4
            PopoverHeading {
                text: "Point angle"
            }
            NumberFieldRow {
                id: angle_row
                objectName: "chain_angle"
                width: preferred_width
                height: 26
                unit: "°"
                minimum: 10
                maximum: 170
                value: ToolDialogState.chain_point_angle
                onValue_edited: edited => {
                    ToolDialogState.dialog_typed = true;
                    ToolDialogState.chain_point_angle = edited;
                }
            }
        }
        Column {
            spacing: 4
            PopoverHeading {
                text: "Height"
            }
            DecimalFieldRow {
                id: height_row
                objectName: "chain_height"
                width: preferred_width
                height: 26
                minimum: 0
                maximum: 200
                increment: 0.1
                value: ToolDialogState.chain_height
                onValue_edited: edited => {
                    ToolDialogState.dialog_typed = true;
                    ToolDialogState.chain_height = edited;
                }
            }
        }
        Column {
            spacing: 4
            PopoverHeading {
                text: "Spacing"
            }
            NumberFieldRow {
                id: spacing_row
                objectName: "chain_spacing"
                width: preferred_width
                height: 26
                minimum: -100
                value: ToolDialogState.chain_spacing
                onValue_edited: edited => ToolDialogState.chain_spacing = edited
            }
        }
    }
    Column {
        objectName: "widths_section"
        spacing: 4
        PopoverHeading {
            text: "Widths"
        }
        SegmentedChoice {
            id: widths_choice
            objectName: "widths_choice"
            options: ["Keep", "Equal, filling the same space"]
            width: Math.min(preferred_width, dialog.width - 28, max_width)
            onSelectedChanged: ToolDialogState.chain_equal_widths = selected === 1
            Binding on selected {
                value: ToolDialogState.chain_equal_widths ? 1 : 0
            }
        }
    }
}
