// A short list of command rows beside its opener; picking a row closes the list and then runs the
// row's command.
import QtQuick
import Corvella.Pane

Item {
    id: popup

    property var host: null
    readonly property real below_y: ToolMenuState.anchor_y + ToolMenuState.anchor_size + 2
    property ModelCount rows: ModelCount { model: ToolMenuState.rows }
    // The list's horizontal constraint from its rows, 8 of padding included.
    readonly property var across: {
        void rows_view.count;
        let min = 0, max = Infinity, preferred = 0;
        for (let i = 0; i < rows_view.count; ++i) {
            const row = rows_view.itemAt(i);
            if (!row)
                continue;
            min = Math.max(min, row.min_width);
            max = Math.min(max, row.max_width);
            preferred = Math.max(preferred, row.preferred_width);
        }
        max = Math.max(max, min);
        return { min: min + 8, max: max + 8, preferred: Math.min(Math.max(preferred, min), max) + 8 };
    }
    readonly property real list_height: {
        void rows_view.count;
        let sum = 0;
        for (let i = 0; i < rows_view.count; ++i) {
            const row = rows_view.itemAt(i);
            sum += row ? row.preferred_height : 0;
        }
        return sum + 8;
    }

    signal chosen(string command)

    width: Math.max(across.preferred, 180)
    height: list_height
    x: {
        const bound = host ? host.width - width - 4 : -width - 4;
        let inner = Math.min(ToolMenuState.anchor_x, bound);
        if (isNaN(inner))
            inner = bound;
        return Math.max(4, inner);
    }
    y: host === null || below_y + height <= host.height
       ? below_y : Math.max(0, ToolMenuState.anchor_y - height - 2)

    PopupCard {
        width: popup.width
        height: popup.height
    }

    MouseArea {
        width: popup.width
        height: popup.height
        Accessible.ignored: true
    }

    Repeater {
        id: rows_view
        model: ToolMenuState.rows
        PickListRow {
            required property int index
            required property var model
            x: 4
            y: {
                let at = 4;
                for (let i = 0; i < index; ++i) {
                    const before = rows_view.itemAt(i);
                    at += before ? before.preferred_height : 0;
                }
                return at;
            }
            width: popup.width - 8
            text: model.text !== undefined ? model.text : model.display !== undefined
                  ? model.display : ""
            command: model.command !== undefined ? model.command : ""
            onChosen: command => popup.chosen(command)
        }
    }
}
