// The tool menu: a shadowed card beside its opener with one row per entry of
// `ToolMenuState.rows` (`ToolMenuEntry` records: icon, command, label, separator_before), stacked
// 4 inside the card without spacing. It is as wide as its widest row + 8, at least 180 and at
// most the window's width less 8 (its rows then wrap their labels), and opens
// at the opener's left edge, 2 below it or else 2 above it, 4 inside both window edges (the left
// one winning) and never above the top. Picking a row reports its command through `chosen`; the
// window closes the menu before it runs the command.
//
// Each list of entries the menu shows keeps its rows made (their icons loaded, their labels laid
// out at their width) in a list of its own, hidden while another list is shown: opening the menu
// again, for the same opener or another, only shows a made list. The lists of `ahead` (the
// openers' lists the window knows) are made hidden, a few rows a frame, from the menu's making
// on, so that even a list's first opening is only its showing; any other list is made when it
// is first handed to the menu (and one handed over while being made gets all its rows then).
import QtQuick
import Corvella.Pane

Item {
    id: popup

    property var host: null
    // The lists of entries to make before they are first shown, in order.
    property var ahead: []
    readonly property real below_y: ToolMenuState.anchor_y + ToolMenuState.anchor_size + 2
    // The made list that shows `ToolMenuState.rows`, or null.
    readonly property Item list: {
        void popup.made_count;
        return popup.list_of(ToolMenuState.rows);
    }
    // The shown list's preferred width and height from its rows, 4 of padding on every side.
    readonly property real list_width: list ? list.list_width : 8
    readonly property real list_height: list ? list.list_height : 8

    signal chosen(string command)

    width: list ? list.menu_width : menu_width_of(list_width)
    // A window shorter than the rows leaves them scrolling inside it.
    height: host ? Math.min(list_height, host.height) : list_height
    x: {
        const bound = host ? host.width - width - 4 : -width - 4;
        let inner = Math.min(ToolMenuState.anchor_x, bound);
        if (isNaN(inner))
            inner = bound;
        return Math.max(4, inner);
    }
    // Below its opener, else above it; inside the window whatever its height now.
    y: host === null ? below_y : host.popup_y(ToolMenuState.anchor_y, ToolMenuState.anchor_size, 2,
                                              height)

    function menu_width_of(preferred) {
        return host ? Math.min(Math.max(preferred, 180), Math.max(host.width - 8, 0))
                    : Math.max(preferred, 180);
    }

    // The made lists, in the order they were made.
    property var made: []
    property int made_count: 0
    // Rows a frame while a list is made ahead.
    readonly property int rows_a_frame: 5
    function list_of(rows) {
        if (!rows)
            return null;
        for (const made_list of popup.made) {
            if (made_list.rows === rows)
                return made_list;
        }
        return null;
    }
    // The list of `rows`, made now with `made_rows` of its rows (all when negative) unless it is
    // made; a list whose entries are gone goes.
    function make_list(rows, made_rows) {
        const found = popup.list_of(rows);
        if (!rows || found)
            return found;
        const kept = [];
        for (const made_list of popup.made) {
            if (made_list.rows)
                kept.push(made_list);
            else
                made_list.destroy();
        }
        const list = list_component.createObject(scroller.contentItem,
                                                 {rows: rows, made_rows: made_rows});
        kept.push(list);
        popup.made = kept;
        popup.made_count = kept.length;
        return list;
    }
    // The list handed to the menu shows every row at once, made ahead or not.
    function show_rows(rows) {
        const list = popup.make_list(rows, -1);
        if (list)
            list.made_rows = -1;
    }
    // One step of the making ahead: the next rows of a list being made, else the first rows of
    // the next list of `ahead` not made yet. False when nothing is left.
    function make_ahead() {
        for (const made_list of popup.made) {
            if (made_list.made_rows >= 0 && made_list.rows) {
                const more = made_list.made_rows + popup.rows_a_frame;
                made_list.made_rows = more >= made_list.rows.rowCount() ? -1 : more;
                return true;
            }
        }
        for (const rows of popup.ahead || []) {
            if (rows && !popup.list_of(rows)) {
                popup.make_list(rows, Math.min(popup.rows_a_frame, rows.rowCount()));
                return true;
            }
        }
        return false;
    }
    property bool making_ahead: true
    onAheadChanged: popup.making_ahead = true
    Component.onCompleted: popup.show_rows(ToolMenuState.rows)
    Connections {
        target: ToolMenuState
        function onRows_changed() {
            popup.show_rows(ToolMenuState.rows);
        }
    }
    // A few rows a frame: each frame's making stays small.
    PaneTimer {
        interval: 10
        repeat: true
        running: popup.making_ahead
        onTriggered: popup.making_ahead = popup.make_ahead()
    }

    PopupCard {
        width: popup.width
        height: popup.height
    }

    // Presses on the card between the rows stay in the menu instead of reaching the scrim.
    MouseArea {
        width: popup.width
        height: popup.height
        Accessible.ignored: true
    }

    RowsScroller {
        id: scroller
        objectName: "tool_menu_scroller"
        width: popup.width
        height: popup.height
        contentWidth: popup.width
        contentHeight: popup.list_height
    }

    Component {
        id: list_component
        Item {
            id: rows_list

            required property var rows
            // The rows made so far, all of them when negative.
            property int made_rows: -1
            readonly property bool shown: popup.list === rows_list
            readonly property real list_width: {
                void rows_view.count;
                let widest = 0;
                for (let i = 0; i < rows_view.count; ++i) {
                    const row = rows_view.itemAt(i);
                    if (row)
                        widest = Math.max(widest, row.preferred_width);
                }
                return widest + 8;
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
            // Its own width, shown or not: showing it lays nothing out again.
            readonly property real menu_width: popup.menu_width_of(list_width)

            objectName: shown ? "tool_menu_list" : ""
            visible: shown
            width: menu_width
            height: list_height

            Repeater {
                id: rows_view
                model: FirstRows {
                    sourceModel: rows_list.rows
                    limit: rows_list.made_rows
                }
                ToolMenuRow {
                    required property int index
                    required property var model
                    // Only the shown list's rows go by their names.
                    objectName: rows_list.shown ? "tool_menu_row_" + index : ""
                    x: 4
                    y: {
                        let at = 4;
                        for (let i = 0; i < index; ++i) {
                            const before = rows_view.itemAt(i);
                            at += before ? before.preferred_height : 0;
                        }
                        return at;
                    }
                    width: rows_list.menu_width - 8
                    icon: model.icon !== undefined ? model.icon : ""
                    label: model.label !== undefined ? model.label : ""
                    command: model.command !== undefined ? model.command : ""
                    separator_before: model.separator_before === true
                    onChosen: command => popup.chosen(command)
                    // Up and Down go round the rows.
                    onStep: rows => {
                        const next = rows_view.itemAt((index + rows + rows_view.count) % rows_view.count);
                        if (next)
                            next.forceActiveFocus(Qt.TabFocusReason);
                    }
                }
            }
        }
    }
}
