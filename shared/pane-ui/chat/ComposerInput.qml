// The composer's message box at the foot of the chat view: the cards of the files attached to
// the next message, the text the user writes (the chips of picked skills and files over their
// runs of no-break spaces, "Ask Corvella…" while it is empty) and the toolbar with the add, model
// and send buttons. Every decision (menus, chips, commands, sending) is the program side's,
// through ComposerState's handlers and the host's `send_message` and `paste`: the box reports
// edits, caret moves and keys, and writes back the ComposerEdit it is answered. Offsets to and
// from the program are byte offsets into the UTF-8 text (ComposerState converts them).
import QtQuick
import Corvella.Pane

Rectangle {
    id: composer
    objectName: "composer_box"

    // Set by the chat view.
    property real input_width: 0
    property var attachments: null
    property int card_option: 0
    property bool busy: false
    property bool send_enabled: true
    property string model_label: ""
    property bool model_picker_open: false
    // The height the chat view leaves the box under its header (-1: no bound). The box never
    // grows past it while it holds more than its least: the text area shrinks to a line and the
    // cards' block scrolls, so that what stands above the composer stays uncovered.
    property real room_height: -1
    // The root that answers `send_message(text)` and `paste()`; without one both answer false.
    property var host: null
    // The chips (ComposerChipRow records): the program's, or a gallery's own.
    property var chip_rows: ComposerState.chip_rows

    signal stop()
    signal card_clicked(int index)
    signal remove_card(int index)
    signal show_all()
    // Home, End, Page Up or Page Down pressed while the input is empty: they scroll the
    // transcript (the input has no caret to move).
    signal scroll_key(int key)

    readonly property alias input: input
    // The text as typed, with its no-break spaces (the input's own `text` shows them as spaces).
    property alias message_text: composer_texts.message_text
    readonly property bool input_empty: input.length === 0
    // The laid-out height of the text at the input's width, and the text area's: one line of 18
    // at least, six at most (taller text scrolls).
    readonly property real input_height: input.contentHeight
    property ModelCount card_count: ModelCount { model: composer.attachments }
    // The cards' block as tall as its cards and the text area as its lines, where the room takes
    // them; else the text keeps a row of cards beside its line where it can, and the cards the
    // rest.
    readonly property real cards_height: card_count.count > 0 ? cards.content_height + 4 : 0
    readonly property real wanted_text_height: Math.min(Math.max(input_height, 18), 108)
    readonly property real spare_height: room_height < 0 ? wanted_text_height + cards_height
                                                         : Math.max(room_height - 48, 18)
    readonly property real text_height: Math.max(18, Math.min(wanted_text_height,
        spare_height - Math.min(cards_height, 50)))
    // A block lower than a card's remove button (24 and the gap under it) shows none: the
    // files stay attached, shown again once the pane has the room.
    readonly property real cards_room: Math.max(0, Math.min(cards_height, spare_height - text_height))
    readonly property real top_block: cards_room >= 28 || cards_room >= cards_height ? cards_room : 0
    readonly property real box_height: text_height + top_block + 10 + 4 + 34
    // The least the box takes: a line of text and its toolbar.
    readonly property real least_height: 18 + 10 + 4 + 34
    readonly property bool can_send: busy
        || ((!input_empty || card_count.count > 0) && send_enabled)

    // The caret as last reported (in the text's coordinates) and the one before, the count of
    // the user's own moves and its value at the last edit; see caret_reported.
    property point caret_position: Qt.point(0, 0)
    property point previous_caret_position: Qt.point(0, 0)
    property int caret_moves: 0
    property int caret_moves_at_edit: 0
    property bool applying_edit: false
    property bool shift_held: false
    // The text and caret the program knows of: a text that differs is an edit still to report.
    property alias known_text: composer_texts.known_text
    property int known_cursor: 0
    property bool writing: false
    ComposerBoxTexts {
        id: composer_texts
    }

    // The measured samples: one no-break space is (gap - pair) / 20 at the input's size.
    readonly property real gap_width: Math.ceil(gap_sample.advanceWidth)
    readonly property real pair_width: Math.ceil(pair_sample.advanceWidth)
    readonly property real label_width: Math.ceil(label_sample.advanceWidth)
    // The box is never narrower than its widest sample (a width of no number is left out).
    readonly property real minimum_width: {
        let widest = 0;
        for (const w of [Math.max(gap_width, 0), pair_width, label_width]) {
            if (!isNaN(w))
                widest = Math.max(widest, w);
        }
        return widest;
    }
    implicitWidth: minimum_width

    width: input_width
    height: box_height
    color: "#FFFFFF"
    radius: 8
    border.width: 1
    border.color: input.activeFocus ? "#0F6B66" : "#D1D1D1"

    // ---- what the box does ----

    function submit(text) {
        return composer.host ? composer.host.send_message(text) : false;
    }
    function paste() {
        return composer.host ? composer.host.paste() : false;
    }
    // Sends the text; a message the host took empties the box without an edit of its own.
    function send() {
        composer.message_text = ComposerState.written_text(input);
        if (!composer.submit(composer.message_text))
            return;
        composer.write_text("", 0);
    }
    // Writes the text as if the user had typed it.
    // Whether `item` stands inside `ancestor`.
    function holds(ancestor, item) {
        for (let at = item; at; at = at.parent) {
            if (at === ancestor)
                return true;
        }
        return false;
    }
    function set_text(text) {
        input.text = text;
    }
    function write_text(text, position) {
        composer.writing = true;
        input.text = text;
        ComposerState.read_message_text(composer, input);
        input.cursorPosition = Math.max(0, Math.min(position, input.length));
        ComposerState.know_message_text(composer);
        composer.known_cursor = input.cursorPosition;
        composer.writing = false;
    }
    // A ComposerEdit from the program: its text, and the caret at its byte offset, without a
    // report of the caret's move.
    function apply_edit(edit) {
        if (!edit || !edit.changed)
            return;
        composer.applying_edit = true;
        composer.write_text(edit.text, ComposerState.text_position(edit.text, edit.caret));
        composer.applying_edit = false;
    }
    function edited() {
        composer.caret_moves_at_edit = composer.caret_moves;
        ComposerState.know_message_text(composer);
        composer.known_cursor = input.cursorPosition;
        composer.apply_edit(ComposerState.composer_text_edited(composer.message_text));
    }
    function text_changed() {
        if (composer.writing)
            return;
        if (ComposerState.read_message_text(composer, input))
            composer.edited();
    }

    // The caret's new point: its line is kept in view; a move of the user's own (not an edit's,
    // not a written edit's, not a report at the same point) is counted and told to the program.
    function caret_reported(x, y) {
        const height = composer.text_height;
        if (y - input_area.contentY < 0)
            input_area.contentY = y;
        else if (y - input_area.contentY > height - 18)
            input_area.contentY = Math.max(y + 18 - height, 0);
        // The toolkit tells of the caret's move before the text's change that made it.
        const unknown = composer.writing ? !ComposerState.message_text_known(composer)
                                         : ComposerState.read_message_text(composer, input);
        const by_edit = unknown || input.cursorPosition === composer.known_cursor;
        if (unknown && !composer.writing)
            composer.edited();
        composer.known_cursor = input.cursorPosition;
        const moved = !(Math.abs(x - composer.caret_position.x) < 1e-6
                        && Math.abs(y - composer.caret_position.y) < 1e-6);
        composer.previous_caret_position = composer.caret_position;
        composer.caret_position = Qt.point(x, y);
        if (!moved || composer.applying_edit || composer.writing || by_edit)
            return;
        composer.caret_moves = Math.min(composer.caret_moves + 1, 2147483647);
        ComposerState.caret_moved();
    }

    // Inserts the menu row at `index` through the program, with the no-break spaces its chip's
    // label needs at the input's size.
    function pick_menu_row(index) {
        input.forceActiveFocus(Qt.OtherFocusReason);
        const rows = ComposerState.menu_rows;
        const row = rows && index >= 0 ? rows.get(index) : undefined;
        const label = row ? (row.value !== "" ? row.value : row.label) : "";
        let padding = 0;
        if (label !== "") {
            label_sample.text = label;
            padding = ComposerState.chip_padding(Math.ceil(label_sample.advanceWidth),
                                                 composer.gap_width, composer.pair_width);
        }
        composer.apply_edit(ComposerState.activate_menu_row(index, padding));
    }
    function remove_chip(index) {
        input.forceActiveFocus(Qt.OtherFocusReason);
        composer.apply_edit(ComposerState.remove_reference(index));
    }

    // A chip over its token: from the point after the token's first no-break space to the point
    // after its last, one unit (a space's width) to the left of the first.
    function place_chip(chip) {
        const row = chip.row;
        if (!row)
            return;
        const first = input.positionToRectangle(
            ComposerState.message_position(composer, row.position + 2));
        // A token of one space has no second point after a space: its own start stands in.
        const last = input.positionToRectangle(ComposerState.message_position(
            composer, row.span > 1 ? row.position + 2 * row.span : row.position));
        const unit = row.span > 1 ? (last.x - first.x) / (row.span - 1) : first.x - last.x;
        chip.chip_x = first.x - unit;
        chip.chip_y = first.y;
        chip.chip_width = Math.max(row.span * unit, 0);
    }
    // A caret the user moved into a chip goes to the chip's nearer edge, or past it when it came
    // from one side on the same line; with Shift held a selection may take chips in.
    function guard_caret(chip) {
        if (composer.caret_moves === composer.caret_moves_at_edit || !chip.row)
            return;
        const at = composer.caret_position;
        const from = composer.previous_caret_position;
        const inside = Math.abs(at.y - chip.chip_y) < 2 && chip.chip_x + 1 < at.x
                       && at.x < chip.chip_x + chip.chip_width - 1;
        if (!inside || composer.shift_held)
            return;
        let after = at.x > chip.chip_x + chip.chip_width * 0.5;
        if (Math.abs(from.y - chip.chip_y) < 2) {
            if (from.x <= chip.chip_x + 1)
                after = true;
            else if (from.x >= chip.chip_x + chip.chip_width - 1)
                after = false;
        }
        const target = after ? chip.row.position + 2 * chip.row.span : chip.row.position;
        composer.applying_edit = true;
        input.cursorPosition = ComposerState.message_position(composer, target);
        composer.applying_edit = false;
    }

    // The keys, before the input sees them: a handled key goes no further.
    function key_pressed(event) {
        composer.shift_held = (event.modifiers & Qt.ShiftModifier) !== 0;
        const ctrl = (event.modifiers & Qt.ControlModifier) !== 0;
        // A shortcut's Ctrl: with Alt as well (AltGr) the key types its character ("/" is AltGr+Q
        // on a Brazilian keyboard).
        const shortcut = ctrl && !TypedKeys.types_text(event.modifiers);
        const is_return = event.key === Qt.Key_Return || event.key === Qt.Key_Enter;
        event.accepted = true;
        if (ComposerState.menu_open) {
            if (event.key === Qt.Key_Up || event.key === Qt.Key_Down) {
                ComposerState.move_menu_highlight(event.key === Qt.Key_Up ? -1 : 1);
                return;
            }
            if ((is_return && !composer.shift_held) || event.key === Qt.Key_Tab) {
                // Swallowed also with no row highlighted: no line break, nothing sent.
                if (ComposerState.menu_highlight >= 0)
                    composer.pick_menu_row(ComposerState.menu_highlight);
                return;
            }
            if (event.key === Qt.Key_Escape) {
                ComposerState.close_menu();
                return;
            }
        }
        if (is_return && !composer.shift_held) {
            composer.send();
            return;
        }
        if (shortcut && (event.key === Qt.Key_Slash || event.text === "/")) {
            ComposerState.close_menu();
            ModelPickerState.toggle_picker();
            return;
        }
        const shift_insert = composer.shift_held && !ctrl && event.key === Qt.Key_Insert;
        if (shift_insert
                || (shortcut && (event.key === Qt.Key_V || event.text === "v" || event.text === "V"))) {
            // Ctrl+V or Shift+Insert: the program takes the clipboard itself (files, pictures), or
            // the input pastes text (its own key for a paste is Ctrl+V).
            event.accepted = composer.paste();
            if (!event.accepted && shift_insert) {
                input.paste();
                event.accepted = true;
            }
            return;
        }
        const scrolls = event.key === Qt.Key_Home || event.key === Qt.Key_End
                        || event.key === Qt.Key_PageUp || event.key === Qt.Key_PageDown;
        if (scrolls && composer.input_empty && !ctrl && !composer.shift_held) {
            composer.scroll_key(event.key);
            return;
        }
        event.accepted = false;
    }
    // Return, Enter and Space on one of the toolbar's buttons click it, as its touch area does.
    function key_clicks(event, touch) {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                || event.key === Qt.Key_Space) {
            event.accepted = true;
            touch.clicked(null);
        }
    }
    function key_released(event) {
        composer.shift_held = (event.modifiers & Qt.ShiftModifier) !== 0
                              && event.key !== Qt.Key_Shift;
        event.accepted = false;
    }

    // ---- the elements ----

    TextMetrics {
        id: gap_sample
        font.family: "Segoe UI"
        font.pixelSize: 13
        text: "x\u00A0\u00A0\u00A0\u00A0\u00A0\u00A0\u00A0\u00A0\u00A0\u00A0\u00A0\u00A0\u00A0\u00A0\u00A0\u00A0\u00A0\u00A0\u00A0\u00A0x"
    }
    TextMetrics {
        id: pair_sample
        font.family: "Segoe UI"
        font.pixelSize: 13
        text: "xx"
    }
    TextMetrics {
        id: label_sample
        font.family: "Segoe UI"
        font.pixelSize: 12
    }

    // A click that nothing above takes closes the menu and puts the keys into the input.
    MouseArea {
        objectName: "composer_frame_touch"
        width: composer.input_width
        height: composer.box_height
        cursorShape: Qt.IBeamCursor
        onClicked: {
            ComposerState.close_menu();
            input.forceActiveFocus(Qt.OtherFocusReason);
        }
    }

    // The cards scroll where the room is shorter than they are; the card that has the keys is
    // brought into view.
    RowsScroller {
        id: cards_scroller
        objectName: "composer_cards_scroller"
        x: 8
        y: 8
        width: Math.max(composer.input_width - 16, 0)
        height: Math.max(composer.top_block - 4, 0)
        contentWidth: width
        contentHeight: cards.content_height
        visible: composer.card_count.count > 0 && composer.top_block > 0
        // Keys on a card that goes out of sight go to the text.
        onVisibleChanged: {
            if (!visible && composer.Window.activeFocusItem
                    && composer.holds(cards_scroller, composer.Window.activeFocusItem))
                input.forceActiveFocus(Qt.OtherFocusReason);
        }

    AttachmentStrip {
        id: cards
        objectName: "composer_cards"
        available_width: composer.input_width - 16
        files: []
        removable: true
        rejected_count: composer.card_option
        max_chip_width: 100000
        max_shown: 3
        visible: composer.card_count.count > 0
        onFile_clicked: index => composer.card_clicked(index)
        onFile_remove_clicked: index => composer.remove_card(index)
        onShow_all_clicked: composer.show_all()
    }
    }
    // The strip takes a list of records; the attachments are a list model.
    function refresh_cards() {
        const list = [];
        const model = composer.attachments;
        const count = model ? model.rowCount() : 0;
        for (let i = 0; i < count; ++i)
            list.push(model.get(i));
        cards.files = list;
    }
    onAttachmentsChanged: refresh_cards()
    Component.onCompleted: refresh_cards()
    Connections {
        target: composer.attachments
        ignoreUnknownSignals: true
        function onRowsInserted() { composer.refresh_cards(); }
        function onRowsRemoved() { composer.refresh_cards(); }
        function onModelReset() { composer.refresh_cards(); }
        function onDataChanged() { composer.refresh_cards(); }
    }

    Item {
        id: key_scope
        objectName: "composer_text_area"
        x: 12
        y: composer.top_block + 10
        width: Math.max(composer.input_width - 24, 0)
        height: composer.text_height
        clip: true

        Flickable {
            id: input_area
            objectName: "composer_scroll"
            width: key_scope.width
            height: key_scope.height
            contentWidth: width
            contentHeight: Math.max(height, composer.input_height)
            interactive: false
            WheelHandler {
                onWheel: event => {
                    const delta = event.pixelDelta.y !== 0 ? event.pixelDelta.y
                                                           : event.angleDelta.y / 120 * 36;
                    input_area.contentY = Math.max(0, Math.min(input_area.contentY - delta,
                        input_area.contentHeight - input_area.height));
                }
            }

            // The composer's own text item: a key lays out again only the lines it changes, and
            // only the lines in view are drawn, as the text edit would draw them.
            TextLinesItem {
                id: input
                objectName: "composer_input"
                // The pane's first keys go to the composer once the pane has the focus.
                focus: true
                // A stop of the keyboard's Tab; the box's teal border shows it has the keys.
                activeFocusOnTab: true
                readonly property bool shows_focus: activeFocus
                width: Math.max(composer.input_width - 32, 0)
                height: input_area.contentHeight
                font.family: "Segoe UI"
                font.pixelSize: 13
                color: "#242424"
                selectedTextColor: "#242424"
                selectionColor: "#E8F3F2"
                view_top: input_area.contentY
                view_height: input_area.height
                Keys.priority: Keys.BeforeItem
                Keys.onPressed: event => composer.key_pressed(event)
                Keys.onReleased: event => composer.key_released(event)
                onTextChanged: composer.text_changed()
                Component.onCompleted: ComposerState.keep_shaped_text(textDocument)
                // A value from assistive technology is taken as typed.
                function accessible_set_value(value) {
                    composer.set_text(String(value));
                }
                onCursorRectangleChanged: composer.caret_reported(cursorRectangle.x,
                                                                  cursorRectangle.y)
                Accessible.role: Accessible.EditableText
                Accessible.name: text
            }

            Text {
                objectName: "composer_placeholder"
                textFormat: Text.PlainText
                y: (composer.text_height - 18) / 2
                width: Math.max(composer.input_width - 24, 0)
                height: 18
                visible: composer.input_empty
                text: "Ask Corvella…"
                font.family: "Segoe UI"
                font.pixelSize: 13
                color: "#767676"
                verticalAlignment: Text.AlignVCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        // The chips follow the text as it scrolls. They lie over the text, whose characters under
        // a chip are no-break spaces only, so that the pointer reaches them.
        Item {
            id: chip_layer
            objectName: "composer_chips"
            y: -input_area.contentY
            width: key_scope.width
            height: input_area.contentHeight

            Repeater {
                id: chips
                objectName: "composer_chip_rows"
                model: composer.chip_rows
                delegate: ComposerChip {
                    required property int index
                    required property var model
                    // The row's record, read again whenever one of its fields changes.
                    row: {
                        void [model.icon, model.label, model.hint, model.span, model.position,
                              model.state];
                        return composer.chip_rows ? composer.chip_rows.get(index) : null;
                    }
                    chip_width: input_area.width
                    chip_y: (input_area.height - 18) / 2
                    edit_count: composer.caret_moves
                    // A new text, width or position places the chip again; a caret move does not.
                    ComposerChipKey {
                        id: placement
                        texts: composer_texts
                        width: input.width
                        position: row ? row.position : 0
                    }
                    readonly property alias placement_key: placement.key
                    onPlacement_keyChanged: composer.place_chip(this)
                    onEdit_countChanged: composer.guard_caret(this)
                    onRemove: composer.remove_chip(index)
                    Component.onCompleted: composer.place_chip(this)
                }
            }
        }

        ScrollBars {
            objectName: "composer_scroll_bars"
            width: input_area.width
            height: input_area.height
            view: input_area
            horizontal_policy: 1
        }
    }

    Item {
        id: toolbar
        objectName: "composer_toolbar"
        x: 6
        y: composer.box_height - 34
        width: composer.input_width - 12
        height: 30

        Rectangle {
            id: add_button
            objectName: "composer_add_button"
            y: 3
            width: 24
            height: 24
            radius: 4
            activeFocusOnTab: true
            Keys.onPressed: event => composer.key_clicks(event, add_touch)
            FocusRing {
                radius: 4
            }
            color: add_touch.pressed ? "#E0E0E0"
                 : add_touch.has_hover || (ComposerState.menu_open && ComposerState.menu_rows_shown)
                   ? "#F0F0F0" : "transparent"
            Image {
                x: 4
                y: 4
                width: 16
                height: 16
                sourceSize: Qt.size(16, 16)
                source: "image://icon/chat/composer-plus?tint=616161"
                Accessible.role: Accessible.Graphic
            }
            HintAnchor {
                id: add_touch
                width: 24
                height: 24
                hint_text: "Add files, skills and more"
                onClicked: {
                    input.forceActiveFocus(Qt.OtherFocusReason);
                    ComposerState.open_menu();
                }
            }
        }

        Rectangle {
            id: model_button
            objectName: "composer_model_button"
            readonly property bool lit: model_touch.has_hover || composer.model_picker_open
            x: 26
            y: 3
            width: Math.min(Math.ceil(model_label.implicitWidth) + 30, composer.input_width - 78)
            height: 24
            radius: 4
            activeFocusOnTab: true
            Keys.onPressed: event => composer.key_clicks(event, model_touch)
            FocusRing {
                radius: 4
            }
            color: model_touch.pressed ? "#E0E0E0" : lit ? "#F0F0F0" : "transparent"
            Text {
                id: model_label
                objectName: "composer_model_label"
                textFormat: Text.PlainText
                x: 6
                y: (24 - height) / 2
                width: Math.max(model_button.width - 28, 0)
                text: composer.model_label
                font.family: "Segoe UI"
                font.pixelSize: 11
                color: model_button.lit ? "#242424" : "#616161"
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Image {
                x: model_button.width - 19
                y: 6
                width: 12
                height: 12
                sourceSize: Qt.size(12, 12)
                source: "image://icon/chat/chevron-down?tint=616161"
                Accessible.role: Accessible.Graphic
            }
            HintAnchor {
                id: model_touch
                width: model_button.width
                height: 24
                hint_text: "Choose a model (Ctrl+/)"
                onClicked: ModelPickerState.toggle_picker()
            }
        }

        Rectangle {
            id: send_button
            objectName: "composer_send_button"
            x: toolbar.width - 28
            y: 1
            width: 28
            height: 28
            radius: 14
            activeFocusOnTab: true
            Keys.onPressed: event => composer.key_clicks(event, send_touch)
            FocusRing {
                radius: 14
            }
            color: !composer.can_send ? "#F3F3F3"
                 : send_touch.pressed ? "#08443F" : send_touch.containsMouse ? "#0B5753"
                 : "#0F6B66"
            Image {
                objectName: "composer_send_icon"
                x: 7
                y: 7
                width: 14
                height: 14
                sourceSize: Qt.size(14, 14)
                source: "image://icon/chat/" + (composer.busy ? "composer-stop" : "composer-send")
                        + "?tint=" + (composer.can_send ? "FFFFFF" : "767676")
                Accessible.role: Accessible.Graphic
            }
            MouseArea {
                id: send_touch
                width: 28
                height: 28
                hoverEnabled: true
                // Always enabled: whether an empty message goes is the program's decision.
                onClicked: {
                    if (composer.busy)
                        composer.stop();
                    else
                        composer.send();
                }
            }
        }
    }
}
