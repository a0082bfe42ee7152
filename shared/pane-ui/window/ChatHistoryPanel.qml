// The chat history over the Chat page: a card that slides in from the body's right edge with the
// saved chats, a search, the deck filter, the row menu and the delete confirmation. Its state is
// ChatList's; the window owns the opening progress and the close steps.
import QtQuick
import Corvella.Pane

Item {
    id: history

    property var host: null
    readonly property real progress: host ? host.history_progress : 0
    readonly property real card_width: Math.min(width - 32, 340)
    property ModelCount chats: ModelCount { model: ChatList.rows }
    readonly property bool has_rows: chats.count > 0
    // The places of the window's update pass, in its order.
    readonly property var places: [placeholder_place, empty_place, catcher_place, confirm_place]
    readonly property alias scope: focus_scope
    readonly property alias search_input: search_field
    readonly property alias list: list_view

    clip: true
    // Nothing of the drawer takes the pointer once it closes: while the card slides out, a press
    // where the chat shows again is the chat's (New chat pressed right after a chat was picked
    // made no new chat: the fading card took the press). The mask leaves the keyboard alone (a
    // rename still open commits as the drawer closes), and the pointer reaches no child of a
    // clipping item outside its mask.
    containmentMask: ChatList.history_open ? null : closed_mask
    Item {
        id: closed_mask
        objectName: "history_closed_mask"
        visible: false
    }

    // What the keyboard's Tab goes round: the delete confirmation, else the row menu, else the
    // card.
    function key_scope() {
        if (confirm_place.item)
            return confirm_place.item;
        if (ChatList.menu_row >= 0)
            return row_menu;
        return card_fade;
    }

    // The row's record as the list holds it now; null past the end.
    function record(row) {
        return row >= 0 && row < chats.count ? ChatList.row_record(row) : null;
    }

    // The list builds entries only for the rows within reach of its view: a fixed run of them
    // from `first_row`, each taking the row its place in the run gives it as the view scrolls.
    readonly property real reach: 2 * ChatHistoryMetrics.row_height
    readonly property int first_row: {
        void ChatList.rows_revision;
        return Math.max(ChatList.row_at(list_view.contentY - reach), 0);
    }
    readonly property int run_length:
        Math.ceil((list_view.height + 2 * reach) / ChatHistoryMetrics.row_height) + 1
    // The built entry of `row`, or null.
    function entry_of(row) {
        for (let k = 0; k < rows_view.count; ++k) {
            const slot = rows_view.itemAt(k);
            if (slot && slot.entry.index === row && slot.entry.visible)
                return slot.entry;
        }
        return null;
    }

    // Scrolls the list just enough that row `row` shows whole: a row above the view meets its top
    // edge (the row, not its group's heading), a row below it ends 6 px above its bottom edge.
    function scroll_chat_row_into_view(row) {
        if (row < 0 || row >= chats.count)
            return;
        const chat = record(row);
        const top = chat ? chat.list_y + (chat.starts_group ? ChatHistoryMetrics.group_header_height : 0)
                         : 0;
        const row_height = ChatHistoryMetrics.row_height;
        const position = -list_view.contentY;
        if (position + top < 0)
            list_view.contentY = top;
        else if (position + top + row_height > list_view.height)
            list_view.contentY = top + row_height + 6 - list_view.height;
    }

    function open_chat_row(row) {
        history.host.open_chat_row(row);
    }
    function commit_chat_rename(row, text) {
        history.host.commit_chat_rename(row, text);
    }
    // The more button of `row` was clicked: a second click on the same row closes its menu, a
    // click on another row moves the menu there. Either way the menu's top goes 2 under the
    // button's lower edge, kept 72 above the panel's bottom (the menu is 68 high).
    function toggle_menu(row, bottom_y) {
        ChatList.menu_row = ChatList.menu_row === row ? -1 : row;
        const top = bottom_y - history.mapToItem(null, 0, 0).y + 2;
        history.host.menu_y = isNaN(history.height) ? top
            : Math.max(0, Math.min(top, history.height - 72));
    }
    // The open menu placed again as the history changes size under it: its row brought into the
    // list's view, the menu 2 under the row's more button, kept inside the history as it opened.
    function place_menu() {
        const row = ChatList.menu_row;
        if (row < 0 || !history.host)
            return;
        scroll_chat_row_into_view(row);
        const entry = entry_of(row);
        const top = entry ? entry.row.more_button.mapToItem(history, 0, 0).y + 28 + 2
                          : history.host.menu_y;
        history.host.menu_y = Math.max(0, Math.min(top, history.height - 72));
    }
    onHeightChanged: Qt.callLater(history.place_menu)
    onWidthChanged: Qt.callLater(history.place_menu)

    // The row whose more button lies under (x, y) of the history, within the list's view; -1
    // for none.
    function more_button_row(x, y) {
        const in_list = list_view.mapFromItem(history, x, y);
        if (in_list.x < 0 || in_list.y < 0 || in_list.x >= list_view.width
                || in_list.y >= list_view.height)
            return -1;
        for (let k = 0; k < rows_view.count; ++k) {
            const slot = rows_view.itemAt(k);
            const entry = slot ? slot.entry : null;
            if (!entry || !entry.visible || !entry.row)
                continue;
            const button = entry.row.more_button;
            const at = button.mapFromItem(history, x, y);
            if (at.x >= 0 && at.y >= 0 && at.x < button.width && at.y < button.height)
                return entry.index;
        }
        return -1;
    }

    // The panel's keys, after the focused search field or rename box passed them on. A pending
    // delete takes every key; a rename leaves all but Escape to its box.
    function handle_key(event) {
        const key = event.key;
        const enter = key === Qt.Key_Return || key === Qt.Key_Enter;
        if (ChatList.second_row >= 0) {
            if (key === Qt.Key_Escape)
                ChatList.cancel_delete();
            else if (enter)
                ChatList.confirm_delete();
            event.accepted = true;
            return;
        }
        if (ChatList.renaming_row >= 0) {
            event.accepted = key === Qt.Key_Escape;
            if (event.accepted) {
                ChatList.renaming_row = -1;
                search_field.forceActiveFocus();
            }
            return;
        }
        const count = chats.count;
        if (key === Qt.Key_Escape) {
            if (ChatList.menu_row >= 0)
                ChatList.menu_row = -1;
            else if (typeof history.host.escape_chats_panel === "function")
                history.host.escape_chats_panel();
            else
                history.host.close_chats_panel();
            event.accepted = true;
        } else if ((key === Qt.Key_Down || key === Qt.Key_Up) && count > 0) {
            ChatList.selected_row = key === Qt.Key_Down
                ? Math.min(ChatList.selected_row + 1, count - 1)
                : Math.max(ChatList.selected_row - 1, 0);
            scroll_chat_row_into_view(ChatList.selected_row);
            event.accepted = true;
        } else if (enter && ChatList.selected_row >= 0) {
            history.open_chat_row(ChatList.selected_row);
            event.accepted = true;
        } else {
            event.accepted = false;
        }
    }

    // While the delete card is open the history's scope holds the keys itself, so that every key
    // reaches the card's handling (Escape, Return, nothing else) and none the search field
    // behind it; once it closes the search field has them again.
    Connections {
        target: ChatList
        function onSecond_row_changed() {
            if (ChatList.second_row >= 0) {
                search_field.focus = false;
                focus_scope.forceActiveFocus();
            } else if (ChatList.history_open && focus_scope.activeFocus
                       && ChatList.renaming_row < 0) {
                search_field.forceActiveFocus();
            }
        }
    }

    Rectangle {
        objectName: "history_backdrop"
        width: history.width
        height: history.height
        color: "#000000"
        opacity: 0.25 * history.progress
    }

    FocusScope {
        id: focus_scope
        objectName: "history_scope"
        width: history.width
        height: history.height
        Keys.onPressed: event => history.handle_key(event)

        MouseArea {
            objectName: "history_backdrop_touch"
            width: history.width
            height: history.height
            // Takes the pointer only while the panel is open; while it slides out, presses go
            // through to the chat. (Bound to `enabled`, the layer stayed deaf once the panel
            // had opened.)
            Accessible.ignored: true
            onPressed: mouse => mouse.accepted = ChatList.history_open
            onClicked: history.host.close_chats_panel()
            onWheel: wheel => wheel.accepted = ChatList.history_open
        }

        Item {
            id: card_fade
            objectName: "history_card"
            opacity: history.progress
            x: history.width - history.card_width + (1 - history.progress) * 48
            y: 0
            width: history.card_width
            height: history.height

            Rectangle {
                id: card
                width: card_fade.width
                height: card_fade.height
                color: "#FFFFFF"

                MouseArea {
                    width: card.width
                    height: card.height
                    Accessible.ignored: true
                }
                Rectangle {
                    x: 0
                    width: 1
                    height: card.height
                    color: "#E0E0E0"
                }

                Item {
                    objectName: "history_title_row"
                    y: 4
                    width: card.width
                    height: 40
                    Text {
                        textFormat: Text.PlainText
                        x: 16
                        width: Math.max(card.width - 16 - 8 - 32, 0)
                        height: 40
                        text: "Chats"
                        font.family: "Segoe UI"
                        font.pixelSize: 14
                        font.weight: 600
                        color: "#242424"
                        verticalAlignment: Text.AlignVCenter
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    IconButton {
                        objectName: "history_close"
                        x: card.width - 8 - 32
                        y: 4
                        tool_tip: "Close"
                        icon: "pane/close"
                        onClicked: history.host.close_chats_panel()
                    }
                }

                // Below the title: the search, the deck choice and the list (or the empty state),
                // scrolled as one when the card is lower than they need (the list itself scrolls
                // its rows; the empty state is never cut).
                RowsScroller {
                    id: card_body
                    objectName: "history_body"
                    y: 44
                    width: card.width
                    height: Math.max(card.height - 44, 0)
                    contentWidth: card.width
                    contentHeight: list_area.y + list_area.height
                    Rectangle {
                        id: search_box
                        objectName: "search_box"
                        x: 12
                        y: 8
                        width: Math.max(card.width - 24, 0)
                        height: 32
                        radius: 4
                        color: "#FFFFFF"
                        border.width: 1
                        border.color: search_field.activeFocus ? "#0F6B66" : "#D1D1D1"

                        Image {
                            x: 9
                            y: 8
                            width: 16
                            height: 16
                            sourceSize: Qt.size(16, 16)
                            source: "image://icon/pane/search"
                        }
                        TextInput {
                            id: search_field
                            objectName: "search_field"
                            activeFocusOnTab: true
                            x: 32
                            width: Math.max(card.width - 24 - 40, 0)
                            height: 32
                            text: ChatList.search_text
                            font.family: "Segoe UI"
                            font.pixelSize: 12
                            color: "#242424"
                            verticalAlignment: TextInput.AlignVCenter
                            clip: true
                            Accessible.role: Accessible.EditableText
                            Accessible.name: ChatList.search_text
                            onTextEdited: take_edit()
                            function take_edit() {
                                // A pasted line break is a space here.
                                TypedKeys.keep_one_line(search_field);
                                ChatList.search_text = text;
                            }
                            // A value from assistive technology is taken as typed.
                            function accessible_set_value(value) {
                                text = String(value);
                                take_edit();
                            }
                            Connections {
                                target: ChatList
                                function onSearch_text_changed() {
                                    if (search_field.text !== ChatList.search_text)
                                        search_field.text = ChatList.search_text;
                                }
                            }
                        }
                        Place {
                            id: placeholder_place
                            objectName: "search_placeholder"
                            condition: ChatList.search_text === ""
                            sourceComponent: ChatSearchPlaceholder {}
                        }
                    }

                    SegmentedChoice {
                        id: deck_choice
                        objectName: "deck_choice"
                        x: 12
                        y: search_box.y + 32 + 8
                        // A card narrower than the two segments side by side stacks them.
                        width: Math.min(preferred_width, Math.max(card.width - 24, 0))
                        options: ["This deck", "All decks"]
                        selected: ChatList.deck_scope
                        onChosen: index => ChatList.deck_scope = index
                        Connections {
                            target: ChatList
                            function onDeck_scope_changed() { deck_choice.selected = ChatList.deck_scope; }
                        }
                    }

                    Item {
                        id: list_area
                        objectName: "list_area"
                        y: deck_choice.y + deck_choice.height + 8
                        width: card.width
                        // An empty list keeps the empty state's height whole; a list with
                        // rows is a heading and a row high at least, at most the card's body
                        // (a short card scrolls the list into view, whole, and the list its
                        // rows).
                        height: Math.max(card_body.height - y,
                                         history.has_rows
                                         ? Math.min(ChatHistoryMetrics.group_header_height
                                                    + ChatHistoryMetrics.row_height + 8,
                                                    card_body.height)
                                         : !empty_place.item ? 0 : empty_place.item.min_height)

                        Place {
                            id: empty_place
                            objectName: "history_empty"
                            condition: !history.has_rows
                            // Its list area is at least as high as it is: a short card scrolls both.
                            sourceComponent: Item {
                                readonly property real min_height: empty_state.min_height
                                width: list_area.width
                                height: list_area.height

                                RowsScroller {
                                    id: empty_scroller
                                    objectName: "history_empty_view"
                                    width: list_area.width
                                    height: list_area.height
                                    contentWidth: width
                                    contentHeight: empty_state.height

                                    ChatListEmptyState {
                                        id: empty_state
                                        column_width: history.width
                                        height: Math.max(list_area.height, min_height)
                                    }
                                }
                                ScrollBars {
                                    width: list_area.width
                                    height: list_area.height
                                    view: empty_scroller
                                    horizontal_policy: 1
                                }
                            }
                        }

                        Flickable {
                            id: list_view
                            objectName: "history_list"
                            // Its slots stand in the tree in no row order: Tab takes its rows
                            // top to bottom.
                            readonly property bool tab_order_by_position: true
                            // The window's Tab comes in at the real first row (the last, going
                            // back), not at the first one of the run made.
                            function tab_enter(forward) {
                                list_view.contentY = forward ? 0
                                    : Math.max(list_view.contentHeight - list_view.height, 0);
                            }
                            visible: history.has_rows
                            width: list_area.width
                            height: list_area.height
                            clip: true
                            interactive: false
                            contentWidth: width
                            // 8 under the last row.
                            contentHeight: {
                                void ChatList.rows_revision;
                                const last = history.record(history.chats.count - 1);
                                if (!last)
                                    return 0;
                                return (last.list_y ?? 0) + ChatHistoryMetrics.row_height + 8
                                       + (last.starts_group ? ChatHistoryMetrics.group_header_height : 0);
                            }
                            WheelHandler {
                                // Rows that fit leave the wheel to the card's body.
                                enabled: list_view.contentHeight > list_view.height
                                onWheel: event => {
                                    const turned = event.pixelDelta.y !== 0 ? event.pixelDelta.y
                                                   : event.angleDelta.y / 120 * 48;
                                    // Never a step longer than the room less 16.
                                    const most_step = Math.max(list_view.height - 16, 24);
                                    list_view.contentY = Math.max(0, Math.min(
                                        list_view.contentY
                                        - Math.max(-most_step, Math.min(turned, most_step)),
                                        Math.max(list_view.contentHeight - list_view.height, 0)));
                                }
                            }
                            Repeater {
                                id: rows_view
                                model: history.has_rows ? history.run_length : 0
                                Item {
                                    id: slot
                                    required property int index
                                    readonly property alias entry: slot_entry
                                    ChatHistoryEntry {
                                        id: slot_entry
                                        // Each slot keeps its row while the row stays in
                                        // the run (slot k holds the run's row that is k
                                        // modulo its length): a scroll makes anew only the
                                        // rows that come into the run, and the row with the
                                        // keys keeps them.
                                        index: history.first_row
                                               + ((slot.index - history.first_row)
                                                  % history.run_length + history.run_length)
                                                 % history.run_length
                                        chat: {
                                            void ChatList.rows_revision;
                                            return ChatList.row_record(index);
                                        }
                                        visible: index < history.chats.count
                                        panel: history
                                        // The list's bar stands left of the body's while both
                                        // show: the rows end before it, their more buttons
                                        // clear of it.
                                        list_width: list_view.width
                                            - (list_bars.vertical_shown
                                               && body_bars.vertical_shown ? 20 : 0)
                                    }
                                }
                            }
                        }
                        ScrollBars {
                            id: list_bars
                            objectName: "list_bars"
                            // Left of the body's bar while that one is shown: each can be taken.
                            x: body_bars.vertical_shown ? -14 : 0
                            visible: list_view.visible
                            width: list_view.width
                            height: list_view.height
                            view: list_view
                        }
                    }
                }
                ScrollBars {
                    id: body_bars
                    objectName: "body_bars"
                    y: card_body.y
                    width: card_body.width
                    height: card_body.height
                    view: card_body
                    horizontal_policy: 1
                }
            }

            Place {
                id: catcher_place
                objectName: "menu_catcher"
                condition: ChatList.menu_row >= 0
                // Over the whole history, the scrim too: with a menu open a click anywhere else
                // only closes the menu.
                sourceComponent: MouseArea {
                    x: -card_fade.x
                    width: history.width
                    height: history.height
                    Accessible.ignored: true
                    // A more button under the catcher still works as one: its own row's closes
                    // the menu, another row's moves it there.
                    onClicked: mouse => {
                        const at = mapToItem(history, mouse.x, mouse.y);
                        const row = history.more_button_row(at.x, at.y);
                        if (row < 0) {
                            ChatList.menu_row = -1;
                            return;
                        }
                        const button = history.entry_of(row).row.more_button;
                        history.toggle_menu(row, button.mapToItem(null, 0, 0).y + 28);
                    }
                    onWheel: wheel => wheel.accepted = true
                }
            }

            Item {
                id: row_menu
                objectName: "row_menu"
                visible: ChatList.menu_row >= 0
                x: history.card_width - 152
                y: history.host ? history.host.menu_y : 0
                width: 140
                height: 68

                PopupCard {
                    width: 140
                    height: 68
                }
                MenuRowItem {
                    objectName: "menu_rename"
                    x: 4
                    y: 4
                    width: 132
                    label: "Rename"
                    icon: "pane/rename"
                    onClicked: {
                        if (history.host && typeof history.host.hand_keys_on === "function")
                            history.host.hand_keys_on();
                        ChatList.renaming_row = ChatList.menu_row;
                        ChatList.menu_row = -1;
                    }
                }
                MenuRowItem {
                    objectName: "menu_delete"
                    x: 4
                    y: 34
                    width: 132
                    label: "Delete"
                    icon: "pane/delete"
                    danger: true
                    onClicked: {
                        ChatList.second_row = ChatList.menu_row;
                        ChatList.menu_row = -1;
                    }
                }
            }
        }

        Place {
            id: confirm_place
            objectName: "delete_confirmation"
            condition: ChatList.second_row >= 0
            sourceComponent: DeleteChatConfirmation {
                width: history.width
                height: history.height
            }
        }
    }
}
