// The chart menu's window: the main list and, while a main row's cascade is open, the cascade
// list beside it, on a transparent ground. It never sizes, moves or shows itself: the program
// writes the rows and state, reads back `window_width`, `window_height` and where the lists lie,
// and sizes and places the host window at the monitor's scale. A click outside both lists
// dismisses the menu. The cascade widens to its widest row's whole text, up to
// `cascade_max_width` (the room the program finds on the monitor's work area).
import QtQuick
import Corvella.Pane

Item {
    id: menu

    readonly property string title: "Chart menu"
    readonly property string default_font_family: "Segoe UI"
    readonly property int default_font_size: 12

    property var main_rows: null
    property int main_highlight: -1
    property int open_row: -1
    property var cascade_rows: null
    property int cascade_highlight: -1
    property bool opens_left: false
    property bool cascade_compact: false
    property real cascade_visible_fraction: 1.0
    property real cascade_scroll_position: 0.0
    property string cascade_title: ""
    property real cascade_offset: 0
    property real cascade_max_width: 100000

    readonly property real main_x: opens_left ? 12 + Math.max(cascade_width, 248) + 4 : 12
    readonly property real main_y: Math.max(-cascade_offset, 0) + 12
    readonly property real main_width: 248
    readonly property real main_height: main_list.height
    readonly property real cascade_natural_width: cascade_place.item
                                                  ? cascade_place.item.natural_width : 248
    readonly property real cascade_width: cascade_compact
                                          ? 234
                                          : Math.max(248, Math.min(cascade_natural_width,
                                                                   Math.floor(cascade_max_width)))
    readonly property real cascade_x: opens_left ? main_x - 4 - cascade_width : main_x + 248 + 4
    readonly property real cascade_y: Math.max(cascade_offset, 0) + 12
    readonly property real cascade_height: cascade_place.item ? cascade_place.item.height : 0
    readonly property real cascade_step: 252
    readonly property real window_width: 12 + 248 + 4 + Math.max(cascade_width, 248) + 12
    readonly property real window_height: 12 + Math.max(main_y + main_height,
                                                        open_row >= 0 ? cascade_y + cascade_height : 0)

    signal row_activated(int row)
    signal row_hovered(int row)
    signal row_stepped(int row, bool up)
    signal row_text_edited(int row, string text)
    signal cascade_row_activated(int row)
    signal cascade_row_hovered(int row)
    signal cascade_row_stepped(int row, bool up)
    signal cascade_row_text_edited(int row, string text)
    signal dismissed()

    MouseArea {
        objectName: "dismiss_area"
        x: 0
        y: 0
        width: menu.window_width
        height: menu.window_height
        enabled: true
        onClicked: menu.dismissed()
    }

    MenuItemList {
        id: main_list
        objectName: "main_list"
        x: menu.main_x
        y: menu.main_y
        entries: menu.main_rows
        highlighted_index: menu.main_highlight
        open_index: menu.open_row
        onActivated: index => menu.row_activated(index)
        onHovered: index => menu.row_hovered(index)
        onStepped: (index, up) => menu.row_stepped(index, up)
        onText_edited: (index, text) => menu.row_text_edited(index, text)
    }

    Loader {
        id: cascade_place
        objectName: "cascade_place"
        active: menu.open_row >= 0
        x: menu.cascade_x
        y: menu.cascade_y
        sourceComponent: MenuItemList {
            objectName: "cascade_list"
            width: menu.cascade_width
            entries: menu.cascade_rows
            highlighted_index: menu.cascade_highlight
            palette_mode: menu.cascade_compact
            visible_fraction: menu.cascade_visible_fraction
            scroll_fraction: menu.cascade_scroll_position
            title: menu.cascade_title
            onActivated: index => menu.cascade_row_activated(index)
            onHovered: index => menu.cascade_row_hovered(index)
            onStepped: (index, up) => menu.cascade_row_stepped(index, up)
            onText_edited: (index, text) => menu.cascade_row_text_edited(index, text)
        }
    }
}
