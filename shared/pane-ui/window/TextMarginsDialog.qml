// "Text margins": the space between the selected shapes' edges and their text, one value for all
// four sides or each side on its own. Apply sends cvMargins with the sides in the order left,
// right, top, bottom.
import QtQuick
import Corvella.Pane

ArrangeDialog {
    id: dialog

    readonly property bool each_margin: ToolDialogState.margins_mixed
    property alias mode_choice: mode_choice
    readonly property real fields_height: fields_place.item ? fields_place.item.height : 0

    function command() {
        const each = ToolDialogState.margins_mixed;
        const l = each ? ToolDialogState.margin_left : ToolDialogState.margin_all;
        const r = each ? ToolDialogState.margin_right : ToolDialogState.margin_all;
        const t = each ? ToolDialogState.margin_top : ToolDialogState.margin_all;
        const b = each ? ToolDialogState.margin_bottom : ToolDialogState.margin_all;
        return "cvMargins?l=" + number_text(l) + "&r=" + number_text(r) + "&t=" + number_text(t)
               + "&b=" + number_text(b);
    }

    // A box holds a text that is no number: Apply would send a value the box doesn't show.
    refused: fields_place.item !== null && fields_place.item.refused
    refusal_text: decimal_refusal_text
    part_prefix: "margins"
    title: "Text margins"
    description: "Sets the space between the edge of the selected shapes and their text. It starts from the last selected shape's margins."
    onApply_pressed: apply(command())

    Column {
        id: mode
        objectName: "margins_mode"
        width: dialog.width - 28
        spacing: 4
        Text {
            textFormat: Text.PlainText
            text: "Margins"
            font.family: "Segoe UI"
            font.pixelSize: 11
            font.weight: 600
            color: "#616161"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        SegmentedChoice {
            id: mode_choice
            objectName: "margins_mode_choice"
            options: ["All at once", "Each margin"]
            width: Math.min(preferred_width, dialog.width - 28)
            selected: ToolDialogState.margins_mixed ? 1 : 0
            // The mode follows the choice whenever the user switches; values are never merged.
            onSelectedChanged: ToolDialogState.margins_mixed = selected === 1
            onChosen: ToolDialogState.dialog_typed = true
            Connections {
                target: ToolDialogState
                function onMargins_mixed_changed() {
                    mode_choice.selected = ToolDialogState.margins_mixed ? 1 : 0;
                }
            }
        }
    }

    Loader {
        id: fields_place
        objectName: "margins_fields"
        width: dialog.width - 28
        sourceComponent: dialog.each_margin ? side_grid : all_row
        // The mode changing under the keys (the program's answer to the opening, or the choice)
        // drops the rows that held them: the first field of the new ones takes them, its text
        // selected, so the number typed next lands there.
        onLoaded: {
            if (activeFocus && item)
                item.first_field.take_focus();
        }
    }
    Component {
        id: all_row
        Item {
            objectName: "margins_all_row"
            readonly property Item first_field: all_field
            readonly property bool refused: all_field.refused
            width: dialog.width - 28
            height: 26
            DecimalFieldRow {
                id: all_field
                label: "All"
                value: ToolDialogState.margin_all
                onValue_edited: edited => {
                    ToolDialogState.dialog_typed = true;
                    ToolDialogState.margin_all = edited;
                }
            }
        }
    }
    Component {
        id: side_grid
        Grid {
            objectName: "margins_side_grid"
            readonly property Item first_field: left_row
            readonly property bool refused: left_row.refused || right_row.refused
                                            || top_row.refused || bottom_row.refused
            width: dialog.width - 28
            // Left above Right in the first column, Top above Bottom in the second; one column of
            // the four where two don't fit.
            flow: Grid.TopToBottom
            rows: Math.max(left_row.width, right_row.width) + 12
                  + Math.max(top_row.width, bottom_row.width) <= width ? 2 : 4
            rowSpacing: 6
            columnSpacing: 12
            DecimalFieldRow {
                id: left_row
                objectName: "margin_left"
                label: "Left"
                value: ToolDialogState.margin_left
                onValue_edited: edited => {
                    ToolDialogState.dialog_typed = true;
                    ToolDialogState.margin_left = edited;
                }
            }
            DecimalFieldRow {
                id: right_row
                objectName: "margin_right"
                label: "Right"
                value: ToolDialogState.margin_right
                onValue_edited: edited => {
                    ToolDialogState.dialog_typed = true;
                    ToolDialogState.margin_right = edited;
                }
            }
            DecimalFieldRow {
                id: top_row
                objectName: "margin_top"
                label: "Top"
                value: ToolDialogState.margin_top
                onValue_edited: edited => {
                    ToolDialogState.dialog_typed = true;
                    ToolDialogState.margin_top = edited;
                }
            }
            DecimalFieldRow {
                id: bottom_row
                objectName: "margin_bottom"
                label: "Bottom"
                value: ToolDialogState.margin_bottom
                onValue_edited: edited => {
                    ToolDialogState.dialog_typed = true;
                    ToolDialogState.margin_bottom = edited;
                }
            }
        }
    }
}
