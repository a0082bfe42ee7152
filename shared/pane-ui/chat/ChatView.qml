// The Chat page: a 32 px header (the key notice in its title area, "New chat" and "Chats"), the
// transcript of the current chat (one ChatTranscriptRow per row of the root's `chat_messages`,
// the empty state while it has none, the jump button while the user has scrolled away from the
// newest row) and the composer under it. The conditional parts are places of the window's update
// pass (`places`, in their order); the composer menu's and the model picker's places stay empty
// until those parts are built.
import QtQuick
import Corvella.Pane

Item {
    id: view

    property var host: null
    readonly property alias composer_input: input
    // The composer's height; its slot adds 20 (8 above, 12 below).
    readonly property real composer_height: composer.height
    readonly property real composer_slot_height: composer_height + 20
    readonly property real area_height: Math.max(view.height - 32 - composer_slot_height, 0)

    // What the transcript shows and the running turn's values, read from the root.
    readonly property var messages: host ? host.chat_messages : null
    readonly property int first_streaming_row: host ? host.first_streaming_row : -1
    readonly property bool answer_running: host ? host.answer_running : false
    readonly property var attachments: host ? host.attachment_rows : null
    property bool send_enabled: true
    property int card_option: 0
    property ModelCount message_count: ModelCount { model: view.messages }
    readonly property int row_count: message_count.count

    // Scrolling: `scroll_y` is 0 at the top and negative further down; the content is never
    // lower than the area, so a short transcript cannot scroll.
    property bool follow_newest: true
    readonly property real scroll_y: -transcript.contentY
    readonly property real visible_height: transcript.height
    readonly property real content_height: Math.max(rows_column.height + 6, visible_height)
    readonly property real transcript_width: transcript.width

    // The places of the window's update pass, in its order.
    readonly property var places: [key_notice_place, empty_place, jump_place, menu_catcher_place,
                                   menu_place, picker_catcher_place, picker_place]

    // The column's events. The window passes most on to its own callbacks unchanged and handles
    // the three openers itself; the two with an answer (paste, send) are asked of the host.
    signal copy_message(int index)
    signal new_chat()
    signal toggle_line(int index)
    signal open_file(string path)
    signal open_link(string address)
    signal notice_action(int index)
    signal stop_answer()
    signal remove_attachment(int index)
    // The side sheet with the composer's attachments, or with a list of the column's own.
    signal open_attachments()
    signal open_list(var rows)
    signal open_history()

    function send() {
        if (view.host && view.host.send_message(input.text))
            input.text = "";
    }
    // A suggestion of the empty state is sent as if typed: it takes the composer's place (the
    // composer's program side hears the edit) and goes out as the composer's message.
    function send_text(text) {
        input.text = text;
        input.apply_row(ComposerState.composer_text_edited(text));
        input.known_text = input.text;
        input.known_position = input.cursorPosition;
        view.send();
    }

    // Shows the end of the transcript and follows it from now on.
    function scroll_to_newest() {
        transcript.contentY = Math.max(view.content_height - view.visible_height, 0);
        view.follow_newest = true;
    }
    // After the user moved the transcript: it follows while its bottom is within 2 px of the
    // area's.
    function user_scrolled() {
        view.follow_newest = view.scroll_y <= view.visible_height - view.content_height + 2;
    }
    function scroll_by(delta) {
        transcript.contentY = Math.max(0, Math.min(transcript.contentY - delta,
                                                   view.content_height - view.visible_height));
        view.user_scrolled();
    }
    // A following transcript stays at its end as rows grow, arrive or the area changes height.
    function keep_following() {
        if (view.follow_newest)
            view.scroll_to_newest();
    }
    onContent_heightChanged: keep_following()
    onVisible_heightChanged: keep_following()
    onFollow_newestChanged: {
        if (view.host)
            view.host.follow_newest = view.follow_newest;
    }

    // A message's files in the side sheet, as the message shows them.
    property RecordRows shown_files: RecordRows {}
    function show_files(files) {
        view.shown_files.values = files;
        view.open_list(view.shown_files);
    }

    // A row above the area whose height changed while the user reads further up (an answer's
    // blocks made in place of its estimate, a new record) keeps the rows in the area in place.
    function row_resized(row, delta) {
        if (view.follow_newest || delta === 0)
            return;
        if (row.y + row.height - delta <= transcript.contentY)
            transcript.contentY = Math.max(0, Math.min(transcript.contentY + delta,
                                                       view.content_height - view.visible_height));
    }

    // The rows drawn now, and whether update_drawn runs (a row it draws can change its height,
    // and with it the scroll position, which asks for another round).
    property var drawn_rows: []
    property bool drawing: false
    property bool draw_again: false
    // Draws the rows within 300 px of the area and no others. The rows stand in index order, so
    // the first is found by halving and the walk stops past the area: the rows far away are not
    // visited.
    function update_drawn() {
        if (view.drawing) {
            view.draw_again = true;
            return;
        }
        view.drawing = true;
        do {
            view.draw_again = false;
            const top = transcript.contentY - 300;
            const bottom = transcript.contentY + transcript.height + 300;
            const count = rows.count;
            let low = 0;
            let high = count;
            while (low < high) {
                const middle = (low + high) >> 1;
                const row = rows.itemAt(middle);
                if (row && row.y + row.height < top)
                    low = middle + 1;
                else
                    high = middle;
            }
            const near = [];
            for (let i = low; i < count; ++i) {
                const row = rows.itemAt(i);
                if (!row)
                    continue;
                if (row.y > bottom)
                    break;
                near.push(row);
            }
            for (const row of view.drawn_rows) {
                if (row && near.indexOf(row) < 0)
                    row.drawn = false;
            }
            view.drawn_rows = near;
            for (const row of near)
                row.drawn = true;
        } while (view.draw_again);
        view.drawing = false;
    }
    Connections {
        target: transcript
        function onContentYChanged() {
            view.update_drawn();
        }
        function onHeightChanged() {
            view.update_drawn();
        }
    }

    // The row's record, or an empty value past the end.
    function record_at(index) {
        return view.messages && index >= 0 ? view.messages.get(index) : undefined;
    }
    // A row whose record changed takes the new one; a record equal to the old one is not
    // announced by the model, so its row keeps everything it has.
    Connections {
        target: view.messages
        ignoreUnknownSignals: true
        function onDataChanged(top, bottom) {
            for (let i = top.row; i <= bottom.row; ++i) {
                const shown = rows.itemAt(i);
                if (shown)
                    shown.row = view.record_at(i);
            }
        }
    }
    Connections {
        target: view.host
        ignoreUnknownSignals: true
        function onScroll_messages_to_end() {
            view.scroll_to_newest();
        }
    }

    // ---- the header ----

    Item {
        id: title_area
        objectName: "title_area"
        x: 12
        width: Math.max(view.width - 88, 0)
        height: 32

        Place {
            id: key_notice_place
            objectName: "key_notice"
            condition: ModelPickerState.chat_key_missing
            width: title_area.width
            height: 32
            sourceComponent: ChatKeyNotice {
                slot_width: title_area.width
            }
        }
    }

    IconButton {
        objectName: "new_chat_button"
        x: view.width - 72
        y: 0
        tool_tip: "New chat"
        hint: "The chat is empty"
        icon: "chat/new-chat"
        enabled: view.row_count > 0
        onClicked: view.new_chat()
    }

    IconButton {
        objectName: "history_button"
        x: view.width - 36
        y: 0
        tool_tip: "Chats"
        icon: "chat/history"
        onClicked: view.open_history()
    }

    Rectangle {
        objectName: "header_divider"
        y: 31
        width: view.width
        height: 1
        color: "#E0E0E0"
    }

    // ---- the message area ----

    Item {
        id: message_area
        objectName: "message_area"
        y: 32
        width: view.width
        height: view.area_height
        clip: true

        Place {
            id: empty_place
            objectName: "chat_empty"
            condition: view.row_count === 0
            width: message_area.width
            height: message_area.height
            sourceComponent: ChatEmptyState {
                onSend_message: text => view.send_text(text)
            }
        }

        Flickable {
            id: transcript
            objectName: "transcript"
            width: message_area.width
            height: message_area.height
            contentWidth: transcript.width
            contentHeight: view.content_height
            interactive: false
            WheelHandler {
                onWheel: event => view.scroll_by(event.pixelDelta.y !== 0 ? event.pixelDelta.y
                                                 : event.angleDelta.y / 120 * 48)
            }

            Column {
                id: rows_column
                objectName: "transcript_rows"
                y: 3
                width: transcript.width
                spacing: 0
                // New rows start hidden and are drawn once the column has placed them (before,
                // they all stand at the top).
                onPositioningComplete: view.update_drawn()

                Repeater {
                    id: rows
                    model: view.messages
                    delegate: ChatTranscriptRow {
                        // The record is read once and then replaced only when the model says it
                        // changed (and when the row moved to another index).
                        row: view.record_at(index)
                        row_width: view.transcript_width
                        first_streaming_row: view.first_streaming_row
                        // Only the rows in and near the area are drawn (update_drawn): a long
                        // transcript is then neither built, laid out nor walked whole.
                        drawn: false
                        property real known_height: 0
                        onHeightChanged: {
                            view.row_resized(this, height - known_height);
                            known_height = height;
                        }
                        onIndexChanged: row = view.record_at(index)
                        onNotice_action: at => view.notice_action(at)
                        onToggle_line: at => view.toggle_line(at)
                        onCopy_message: at => view.copy_message(at)
                        onOpen_file: path => view.open_file(path)
                        onOpen_link: target => view.open_link(target)
                        onShow_all_files: files => view.show_files(files)
                    }
                }
            }
        }

        ScrollBars {
            objectName: "transcript_scroll_bars"
            width: message_area.width
            height: message_area.height
            view: transcript
            horizontal_policy: 1
            onScrolled: view.user_scrolled()
        }

        Place {
            id: jump_place
            objectName: "jump_to_latest"
            condition: !view.follow_newest && view.row_count > 0
                       && view.content_height > view.visible_height
            x: (view.transcript_width - 32) / 2
            y: message_area.height - 42
            width: 32
            height: 32
            sourceComponent: JumpToLatestButton {
                onClicked: view.scroll_to_newest()
            }
        }

        // The composer's menu and the model picker, each with the catcher that closes it.
        Place {
            id: menu_catcher_place
            objectName: "composer_menu_catcher"
            condition: ComposerState.menu_open
        }
        Place {
            id: menu_place
            objectName: "composer_menu"
            condition: ComposerState.menu_open
        }
        Place {
            id: picker_catcher_place
            objectName: "model_picker_catcher"
            condition: ModelPickerState.picker_open
        }
        Place {
            id: picker_place
            objectName: "model_picker"
            condition: ModelPickerState.picker_open
        }
    }

    // ---- the composer slot ----

    Rectangle {
        id: composer
        objectName: "composer"

        // What the composer box takes from the chat view and hands back to it.
        property real input_width: Math.max(view.width - 24, 0)
        property var attachments: view.attachments
        property bool busy: view.answer_running
        property bool send_enabled: view.send_enabled
        property int card_option: view.card_option
        property string model_label: ModelPickerState.chip_label
        property bool model_picker_open: ModelPickerState.picker_open
        signal open_model_picker()
        signal stop()
        signal card_clicked(int index)
        signal show_all()
        function submit(text) {
            return view.host ? view.host.send_message(text) : false;
        }
        function paste() {
            return view.host ? view.host.paste() : false;
        }
        onOpen_model_picker: ModelPickerState.open_picker()
        onStop: view.stop_answer()
        onShow_all: view.open_attachments()

        x: 12
        y: view.height - height - 12
        width: input_width
        height: 40
        radius: 6
        color: "#FFFFFF"
        border.width: 1
        border.color: input.activeFocus ? "#0F6B66" : "#D1D1D1"

        TextInput {
            id: input
            objectName: "composer_input"
            // The pane's first keys go to the composer once the pane has the focus.
            focus: true
            x: 12
            width: Math.max(parent.width - 24, 0)
            height: 40
            font.family: "Segoe UI"
            font.pixelSize: 13
            color: "#242424"
            verticalAlignment: TextInput.AlignVCenter
            clip: true
            // The composer's program side sees every edit and every caret move of its own; an
            // edit it answers with a change (a chip removed, a command completed) is applied.
            property string known_text: ""
            property int known_position: 0
            onTextEdited: take_edit()
            // A value from assistive technology is taken as typed.
            function accessible_set_value(value) {
                text = String(value);
                take_edit();
            }
            function take_edit() {
                const edit = ComposerState.composer_text_edited(text);
                if (edit.changed) {
                    text = edit.text;
                    cursorPosition = ComposerState.text_position(edit.text, edit.caret);
                }
                known_text = text;
                known_position = cursorPosition;
            }
            onCursorPositionChanged: {
                if (text === known_text && cursorPosition !== known_position) {
                    known_position = cursorPosition;
                    ComposerState.caret_moved();
                }
            }
            function apply_row(edit) {
                if (!edit.changed)
                    return;
                text = edit.text;
                cursorPosition = ComposerState.text_position(edit.text, edit.caret);
                known_text = text;
                known_position = cursorPosition;
            }
            Keys.onPressed: event => {
                if (!ComposerState.menu_open)
                    return;
                if (event.key === Qt.Key_Up || event.key === Qt.Key_Down) {
                    ComposerState.move_menu_highlight(event.key === Qt.Key_Up ? -1 : 1);
                    event.accepted = true;
                } else if (event.key === Qt.Key_Escape) {
                    ComposerState.close_menu();
                    event.accepted = true;
                } else if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                            || event.key === Qt.Key_Tab) && !(event.modifiers & Qt.ShiftModifier)) {
                    if (ComposerState.menu_highlight !== -1)
                        apply_row(ComposerState.activate_menu_row(ComposerState.menu_highlight, 0));
                    event.accepted = true;
                }
            }
            Keys.onReturnPressed: view.send()
            Keys.onEnterPressed: view.send()
            Accessible.role: Accessible.EditableText
            Accessible.name: text
        }

        Text {
            textFormat: Text.PlainText
            x: 12
            height: 40
            visible: input.text.length === 0
            text: "Ask Corvella about this deck"
            font.family: "Segoe UI"
            font.pixelSize: 13
            color: "#767676"
            verticalAlignment: Text.AlignVCenter
        }
    }

    Component.onCompleted: {
        if (host)
            host.composer_input = input;
    }
}
