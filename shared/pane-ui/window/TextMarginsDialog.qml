// "Text margins": the space between the selected shapes' edges and their text, one value for all
// four sides or each side on its own. Apply sends cvMargins with the sides in the order left,
// right, top, bottom.
import QtQuick
import Corvella.Pane

Item {
    id: dialog

    property real below_y: 0
    readonly property bool each_margin: ToolDialogState.margins_mixed
    property alias mode_choice: mode_choice
    readonly property real fields_height: fields_place.item ? fields_place.item.height : 0
    readonly property real preferred_height: 12 + heading.height + 10 + mode.height + 10
        + (fields_place.item ? fields_height + 10 : 0) + 30 + 14

    signal cancel()
    signal apply(string command)
    signal apply_pressed()

    function number_text(value) {
        const single = Math.fround(value);
        if (!isFinite(single))
            return String(single);
        for (let digits = 1; digits <= 9; ++digits) {
            const shortest = Number(single.toPrecision(digits));
            if (Math.fround(shortest) === single)
                return String(shortest);
        }
        return String(single);
    }
    function command() {
        const each = ToolDialogState.margins_mixed;
        const l = each ? ToolDialogState.margin_left : ToolDialogState.margin_all;
        const r = each ? ToolDialogState.margin_right : ToolDialogState.margin_all;
        const t = each ? ToolDialogState.margin_top : ToolDialogState.margin_all;
        const b = each ? ToolDialogState.margin_bottom : ToolDialogState.margin_all;
        return "cvMargins?l=" + number_text(l) + "&r=" + number_text(r) + "&t=" + number_text(t)
               + "&b=" + number_text(b);
    }

    height: preferred_height
    onApply_pressed: apply(command())

    PopupCard {
        objectName: "margins_card"
        width: dialog.width
        height: dialog.preferred_height
    }
    MouseArea {
        objectName: "margins_blocker"
        width: dialog.width
        height: dialog.height
        Accessible.ignored: true
    }

    Column {
        id: heading
        objectName: "margins_heading"
        x: 14
        y: 12
        width: dialog.width - 28
        spacing: 2
        Text {
            objectName: "margins_title"
            textFormat: Text.PlainText
            text: "Text margins"
            font.family: "Segoe UI"
            font.pixelSize: 14
            font.weight: 600
            color: "#242424"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            objectName: "margins_description"
            textFormat: Text.PlainText
            width: dialog.width - 28
            text: "Sets the space between the edge of the selected shapes and their text. It starts from the last selected shape's margins."
            font.family: "Segoe UI"
            font.pixelSize: 11
            color: "#616161"
            wrapMode: Text.WordWrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    Column {
        id: mode
        objectName: "margins_mode"
        x: 14
        y: heading.y + heading.height + 10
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
        x: 14
        y: mode.y + mode.height + 10
        width: dialog.width - 28
        sourceComponent: dialog.each_margin ? side_grid : all_row
    }
    Component {
        id: all_row
        Item {
            objectName: "margins_all_row"
            width: dialog.width - 28
            height: 26
            DecimalFieldRow {
                label: "All"
                value: ToolDialogState.margin_all
                onValue_edited: edited => ToolDialogState.margin_all = edited
            }
        }
    }
    Component {
        id: side_grid
        Grid {
            objectName: "margins_side_grid"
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
                onValue_edited: edited => ToolDialogState.margin_left = edited
            }
            DecimalFieldRow {
                id: right_row
                objectName: "margin_right"
                label: "Right"
                value: ToolDialogState.margin_right
                onValue_edited: edited => ToolDialogState.margin_right = edited
            }
            DecimalFieldRow {
                id: top_row
                objectName: "margin_top"
                label: "Top"
                value: ToolDialogState.margin_top
                onValue_edited: edited => ToolDialogState.margin_top = edited
            }
            DecimalFieldRow {
                id: bottom_row
                objectName: "margin_bottom"
                label: "Bottom"
                value: ToolDialogState.margin_bottom
                onValue_edited: edited => ToolDialogState.margin_bottom = edited
            }
        }
    }

    Item {
        id: buttons
        objectName: "margins_buttons"
        x: 14
        y: dialog.height - 14 - 30
        width: dialog.width - 28
        height: 30
        ActionButton {
            objectName: "margins_cancel"
            y: 2
            x: apply_button.x - 6 - width
            text: "Cancel"
            onClicked: dialog.cancel()
        }
        ActionButton {
            id: apply_button
            objectName: "margins_apply"
            y: 2
            x: buttons.width - width
            text: "Apply"
            primary: true
            onClicked: dialog.apply_pressed()
        }
    }
}
