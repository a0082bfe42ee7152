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

    function scroll_to(row) {
        const item = rows_view.itemAt(row);
        if (!item)
            return;
        const top = item.y + item.header;
        const bottom = item.y + item.height;
        if (top < list_view.contentY)
            list_view.contentY = top;
        else if (bottom > list_view.contentY + list_view.height)
            list_view.contentY = bottom - list_view.height;
    }

    function handle_key(event) {
        if (ChatList.second_row >= 0) {
            if (event.key === Qt.Key_Escape)
                ChatList.cancel_delete();
            else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                ChatList.confirm_delete();
            event.accepted = true;
            return;
        }
        if (ChatList.renaming_row >= 0) {
            event.accepted = event.key === Qt.Key_Escape;
            if (event.accepted)
                ChatList.renaming_row = -1;
            return;
        }
        const count = chats.count;
        switch (event.key) {
        case Qt.Key_Escape:
            if (ChatList.menu_row >= 0)
                ChatList.menu_row = -1;
            else
                host.close_history();
            event.accepted = true;
            return;
        case Qt.Key_Down:
            if (count > 0) {
                ChatList.selected_row = Math.min(ChatList.selected_row + 1, count - 1);
                scroll_to(ChatList.selected_row);
            }
            event.accepted = true;
            return;
        case Qt.Key_Up:
            if (count > 0) {
                ChatList.selected_row = Math.max(ChatList.selected_row - 1, 0);
                scroll_to(ChatList.selected_row);
            }
            event.accepted = true;
            return;
        case Qt.Key_Return:
        case Qt.Key_Enter: {
            // A highlight left past the end of a list that shrank names no chat: nothing opens.
            const item = ChatList.selected_row >= 0 ? rows_view.itemAt(ChatList.selected_row) : null;
            if (!item) {
                event.accepted = false;
                return;
            }
            ChatList.open_chat(item.chat_id);
            host.close_history();
            event.accepted = true;
            return;
        }
        default:
            event.accepted = false;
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
            enabled: ChatList.history_open
            Accessible.ignored: true
            onClicked: history.host.close_history()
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
                        onClicked: history.host.close_history()
                    }
                }

                Rectangle {
                    id: search_box
                    objectName: "search_box"
                    x: 12
                    y: 4 + 40 + 8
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
                        x: 32
                        y: item ? (32 - item.height) / 2 : 0
                        sourceComponent: Text {
                            textFormat: Text.PlainText
                            text: "Search chats"
                            font.family: "Segoe UI"
                            font.pixelSize: 12
                            color: "#767676"
                        }
                    }
                }

                SegmentedChoice {
                    id: deck_choice
                    objectName: "deck_choice"
                    x: 12
                    y: search_box.y + 32 + 8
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
                    height: Math.max(card.height - y, 0)

                    Place {
                        id: empty_place
                        objectName: "history_empty"
                        condition: !history.has_rows
                        width: list_area.width
                        sourceComponent: Column {
                            id: empty
                            readonly property bool searching: ChatList.search_text !== ""
                            width: list_area.width
                            topPadding: 24
                            bottomPadding: 24
                            spacing: 6
                            y: Math.max((list_area.height - implicitHeight) / 2, 0)

                            Item {
                                width: empty.width
                                height: 38
                                Image {
                                    objectName: "empty_icon"
                                    x: 24 + Math.max(empty.width - 48 - 32, 0) / 2
                                    width: 32
                                    height: 32
                                    sourceSize: Qt.size(32, 32)
                                    source: empty.searching ? "image://icon/pane/search-accent"
                                                            : "image://icon/pane/chats"
                                }
                            }
                            Text {
                                objectName: "empty_title"
                                textFormat: Text.PlainText
                                x: 24
                                width: empty.width - 48
                                text: empty.searching ? "No matching chats"
                                      : ChatList.deck_scope !== 0 ? "No chats yet"
                                      : "No chats in this deck"
                                font.family: "Segoe UI"
                                font.pixelSize: 15
                                font.weight: 600
                                color: "#242424"
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.WordWrap
                            }
                            Text {
                                objectName: "empty_description"
                                textFormat: Text.PlainText
                                x: 24
                                width: empty.width - 48
                                text: empty.searching
                                      ? "Nothing you or the assistant wrote matches \"" + ChatList.search_text + "\"."
                                      : "Your chats are saved here as you go, so you can come back to them."
                                font.family: "Segoe UI"
                                font.pixelSize: 12
                                color: "#616161"
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.WordWrap
                            }
                            Loader {
                                objectName: "show_all_decks"
                                active: ChatList.deck_scope === 0
                                width: empty.width
                                height: active ? 42 : 0
                                sourceComponent: ShowAllDecks { width: empty.width }
                            }
                        }
                    }

                    Flickable {
                        id: list_view
                        objectName: "history_list"
                        visible: history.has_rows
                        width: list_area.width
                        height: list_area.height
                        clip: true
                        interactive: false
                        contentWidth: width
                        contentHeight: {
                            void rows_view.count;
                            let bottom = 0;
                            for (let i = 0; i < rows_view.count; ++i) {
                                const row = rows_view.itemAt(i);
                                if (row)
                                    bottom = Math.max(bottom, row.y + row.height);
                            }
                            return bottom;
                        }
                        WheelHandler {
                            onWheel: event => {
                                list_view.contentY = Math.max(0, Math.min(
                                    list_view.contentY - (event.pixelDelta.y !== 0 ? event.pixelDelta.y
                                    : event.angleDelta.y / 120 * 48),
                                    Math.max(list_view.contentHeight - list_view.height, 0)));
                            }
                        }
                        Repeater {
                            id: rows_view
                            model: ChatList.rows
                            ChatRow {
                                width: list_view.width
                            }
                        }
                    }
                    ScrollBars {
                        visible: list_view.visible
                        width: list_view.width
                        height: list_view.height
                        view: list_view
                    }
                }
            }

            Place {
                id: catcher_place
                objectName: "menu_catcher"
                condition: ChatList.menu_row >= 0
                sourceComponent: MouseArea {
                    width: history.card_width
                    height: history.height
                    Accessible.ignored: true
                    onClicked: ChatList.menu_row = -1
                    onWheel: wheel => wheel.accepted = true
                }
            }

            Item {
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
                Repeater {
                    model: [
                        { text: "Rename", icon: "pane/rename", danger: false },
                        { text: "Delete", icon: "pane/delete", danger: true }
                    ]
                    Rectangle {
                        id: entry
                        required property int index
                        required property var modelData
                        objectName: index === 0 ? "menu_rename" : "menu_delete"
                        x: 4
                        y: 4 + index * 30
                        width: 132
                        height: 30
                        radius: 4
                        color: entry_touch.containsMouse ? "#F0F0F0" : "transparent"
                        Image {
                            x: 8
                            y: 7
                            width: 16
                            height: 16
                            sourceSize: Qt.size(16, 16)
                            source: "image://icon/" + entry.modelData.icon
                        }
                        Text {
                            textFormat: Text.PlainText
                            x: 32
                            width: entry.width - 40
                            height: 30
                            text: entry.modelData.text
                            font.family: "Segoe UI"
                            font.pixelSize: 12
                            color: entry.modelData.danger ? "#C50F1F" : "#242424"
                            verticalAlignment: Text.AlignVCenter
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        MouseArea {
                            id: entry_touch
                            anchors.fill: parent
                            hoverEnabled: true
                            Accessible.ignored: true
                            onClicked: {
                                if (entry.index === 0)
                                    ChatList.renaming_row = ChatList.menu_row;
                                else
                                    ChatList.second_row = ChatList.menu_row;
                                ChatList.menu_row = -1;
                            }
                        }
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
