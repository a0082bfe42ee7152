// One row of the chart toolbar's column: the buttons of one entry of the window's
// `button_groups`, left to right with 1 between them. A press comes back to the window as
// `toolbar_button_pressed` (group, button, the button's left edge within the column) and a
// stepper's part as `toolbar_button_part_pressed` (group, button, second).
import QtQuick
import Corvella.Pane

BoxRow {
    id: group

    property var window_root: null
    // The group's buttons, a list model of toolItemData records.
    property QtObject buttons: null
    property int group_index: 0
    // How many times the group was handed other buttons: the same list object leaves it alone.
    property int data_changes: 0

    onButtonsChanged: data_changes += 1

    spacing: 1
    padding: 0
    alignment: BoxRow.Start

    Repeater {
        model: group.buttons

        ToolItem {
            id: tool
            required property int index
            required property var model
            objectName: "toolbar_button"
            item: {
                // Read every role, so that a changed record reaches the button.
                void (model.detail, model.label, model.text, model.icon, model.color, model.kind,
                      model.checked, model.enabled, model.has_icon, model.can_decrease,
                      model.can_increase);
                // A row whose list just shrank reads past its end until the toolkit drops it.
                return group.buttons.get(index) || ToolRecords.tool_item({});
            }
            menu_open: group.window_root !== null && group.window_root.open_panel !== 0
                       && group.window_root.open_group === group.group_index
                       && group.window_root.open_button === index
            onClicked: {
                const root = group.window_root;
                if (!root)
                    return;
                const at = tool.mapToItem(root, 0, 0);
                root.toolbar_button_pressed(group.group_index, index, at.x - root.column_origin.x);
            }
            onStep: up => {
                if (group.window_root)
                    group.window_root.toolbar_button_part_pressed(group.group_index, index, up);
            }
        }
    }
}
