// One row of a menu list: an optional separator line above the row body. It hands the body its
// entry and the list's highlight, open, edit state and width, and raises the body's callbacks
// again with its index in front.
import QtQuick
import Corvella.Pane

BoxColumn {
    id: row

    property menuEntry entry
    required property int index
    property int highlighted_index: -1
    property int open_index: -1
    property bool inline_editing: false
    property int edit_request: 0
    property bool palette_mode: false
    // Cleared by the list while it goes: a row of a list being destroyed raises nothing.
    property bool live: true

    // The list sets it to its own inner width.
    property real row_width: palette_mode ? 226 : 240
    // The width at which the row's label is not shortened.
    readonly property real natural_width: body.natural_width

    signal activated(int index)
    signal text_edited(int index, string text)
    signal hovered(int index)
    signal stepped(int index, bool up)

    spacing: 0
    padding: 0
    width: row_width

    Loader {
        objectName: "separator"
        active: row.entry.separator_before && row.index > 0
        visible: active
        BoxCell.min_height: 9
        BoxCell.preferred_height: 0
        BoxCell.max_height: 9
        BoxCell.vertical_stretch: 1
        BoxCell.min_width: 0
        sourceComponent: Item {
            width: row.row_width
            height: 9
            Rectangle {
                x: 8
                y: 4
                width: row.row_width - 16
                height: 1
                color: "#E0E0E0"
                border.width: 0
            }
        }
    }

    MenuRowBody {
        id: body
        objectName: "body"
        entry: row.entry
        highlighted: row.index === row.highlighted_index
        open: row.index === row.open_index
        inline_editing: row.inline_editing
        edit_request: row.edit_request
        row_width: row.row_width
        BoxCell.min_height: 30
        BoxCell.preferred_height: 30
        BoxCell.max_height: 30
        BoxCell.vertical_stretch: 1
        onActivated: {
            if (row.live)
                row.activated(row.index);
        }
        onText_edited: text => {
            if (row.live)
                row.text_edited(row.index, text);
        }
        onHovered: {
            if (row.live)
                row.hovered(row.index);
        }
        onStepped: up => {
            if (row.live)
                row.stepped(row.index, up);
        }
    }
}
