// One saved chat in the history list: the group's `HistoryGroupHeader` while the chat starts its
// age group, then its `ChatHistoryRow`; 76 or 46 high, 8 in from the list's sides, at the
// record's `list_y`. The row's state (highlight, open menu, rename) comes from ChatList's row
// indices compared with this entry's index; its actions go to the window.
import QtQuick
import Corvella.Pane

Item {
    id: entry

    required property int index
    // The SavedChat record of this row (subtitle, group, id, title, list_y, starts_group,
    // is_current).
    required property var model
    readonly property var chat: model
    // The panel the entry lies in: the window's actions and the menu's place go through it.
    property Item panel: null
    // The width of the list the entries stack in.
    property real list_width: 0

    readonly property bool starts_group: chat.starts_group
    readonly property real header: starts_group ? ChatHistoryMetrics.group_header_height : 0
    readonly property bool highlighted: ChatList.selected_row === index
    readonly property bool menu_open: ChatList.menu_row === index
    readonly property bool renaming: ChatList.renaming_row === index
    readonly property alias row: history_row

    x: 8
    y: chat.list_y
    width: Math.max(list_width - 16, 0)
    height: header + ChatHistoryMetrics.row_height

    Loader {
        objectName: "header_place"
        active: entry.starts_group
        width: entry.width
        height: 30
        sourceComponent: HistoryGroupHeader {
            width: entry.width
            group: entry.chat.group
        }
    }

    ChatHistoryRow {
        id: history_row
        objectName: "history_row"
        y: entry.header
        width: entry.width
        chat: entry.chat
        highlighted: entry.highlighted
        menu_open: entry.menu_open
        renaming: entry.renaming
        onOpen_requested: entry.panel.open_chat_row(entry.index)
        onMenu_requested: bottom_y => entry.panel.toggle_menu(entry.index, bottom_y)
        onRename_accepted: text => entry.panel.commit_chat_rename(entry.index, text)
    }
}
