// One row of the composer's menu, by its record's `kind`: 2 a separator line (9 px), 1 a section
// heading (24 px), 0 an entry and 3 the back entry of a sub-list (28 px); any other kind an empty
// 28 px row. Only the variant that applies exists; a record whose kind changes in place swaps it.
import QtQuick
import Corvella.Pane

Item {
    id: row

    property var item: null
    property int index: -1
    property real menu_width: 0

    signal entry_activated(int index)

    // Kinds are compared with a tolerance, as every record number in the pane.
    function is_kind(wanted) {
        return row.item !== null && row.item !== undefined
            && Math.abs(row.item.kind - wanted) < 0.000001;
    }
    readonly property bool separator: row.is_kind(2)
    readonly property bool heading: row.is_kind(1)
    readonly property bool entry: row.is_kind(0) || row.is_kind(3)
    readonly property real row_height: row.separator ? 9 : row.heading ? 24 : 28
    readonly property real row_width: row.menu_width - 4 - 4
    // Where the menu's column put the row.
    readonly property real row_y: row.y

    x: 4
    width: row.row_width
    height: row.row_height

    Loader {
        objectName: "menu_separator"
        active: row.separator
        sourceComponent: MenuSeparatorLine {
            row_height: row.row_height
            menu_width: row.menu_width
        }
    }
    Loader {
        objectName: "menu_heading"
        active: row.heading
        sourceComponent: MenuHeadingText {
            label: row.item ? row.item.label : ""
            row_height: row.row_height
            menu_width: row.menu_width
        }
    }
    Loader {
        objectName: "menu_entry"
        active: row.entry
        sourceComponent: ComposerMenuEntry {
            item: row.item
            index: row.index
            row_height: row.row_height
            row_width: row.row_width
            menu_width: row.menu_width
            onActivated: at => row.entry_activated(at)
        }
    }
}
