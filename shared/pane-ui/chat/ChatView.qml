// The Chat page: a 32 px header (the key notice in its title area, "New chat" and "Chats"), the
// transcript of the current chat (one ChatTranscriptRow per row of the root's `chat_messages`,
// the empty state while it has none, the jump button while the user has scrolled away from the
// newest row) and the composer under it. The conditional parts are places of the window's update
// pass (`places`, in their order): the key notice, the empty state, the jump button, and the
// composer's menu and the model picker, each over the catcher that closes it.
import QtQuick
import Corvella.Pane

Item {
    id: view

    property var host: null
    readonly property alias composer_input: composer.input
    readonly property alias composer_box: composer
    // The model picker while it shows, else null.
    function picker_item() {
        return picker_place.item;
    }
    // The composer's height; its slot adds 20 (8 above, 12 below).
    readonly property real composer_height: composer.height
    // The least the composer takes (its text a line, its cards scrolled away): what the pane's
    // least height counts, as the composer keeps to the room it is left.
    readonly property real composer_least_height: composer.least_height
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
    readonly property real content_height: Math.max(rows_column.implicitHeight + 6, visible_height)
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

    // A suggestion of the empty state is sent as if typed: it takes the composer's place (the
    // composer's program side hears the edit) and goes out as the composer's message.
    function send_text(text) {
        composer.set_text(text);
        composer.send();
    }

    // A chosen row of the composer's menu: the composer measures the chip it needs and the
    // program side runs it, answering the edit of the text it makes (a chip inserted, a command
    // completed).
    function pick_menu_row(index) {
        composer.pick_menu_row(index);
    }

    // Shows the end of the transcript and follows it from now on.
    // The flag goes first: the rows the move draws change their heights (an estimate made real),
    // and a following transcript keeps to its end as they do.
    function scroll_to_newest() {
        view.follow_newest = true;
        transcript.contentY = Math.max(view.content_height - view.visible_height, 0);
    }
    // After the user moved the transcript: it follows while its bottom is within 2 px of the
    // area's.
    function user_scrolled() {
        view.follow_newest = view.scroll_y <= view.visible_height - view.content_height + 2;
        if (view.host && view.host.tab_reached !== undefined)
            view.host.tab_reached = null;
    }
    // The control Tab reached in the transcript stays in view as the rows it made take their
    // heights (placed a frame later), until the user moves the transcript.
    function keep_tab_reached() {
        const item = view.host ? view.host.tab_reached : null;
        if (!item || !item.activeFocus || typeof view.host.bring_into_view !== "function")
            return;
        for (let at = item.parent; at; at = at.parent) {
            if (at === transcript) {
                view.host.bring_into_view(item);
                return;
            }
        }
    }
    function scroll_by(delta) {
        transcript.contentY = Math.max(0, Math.min(transcript.contentY - delta,
                                                   view.content_height - view.visible_height));
        view.user_scrolled();
    }
    // Home, End, Page Up and Page Down from an empty composer: the top, the newest row, or a
    // page less two lines up or down.
    function scroll_key(key) {
        if (key === Qt.Key_End) {
            view.scroll_to_newest();
            return;
        }
        if (key === Qt.Key_Home) {
            view.scroll_by(transcript.contentY);
            return;
        }
        const page = Math.max(view.visible_height - 36, 18);
        view.scroll_by(key === Qt.Key_PageUp ? page : -page);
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

    // A notice's action taken. From the keyboard, Retry and Continue take the button away as
    // the turn goes on: the keys go to the composer, not to the row the button left ("Sign in"
    // keeps its button and the keys).
    function take_notice_action(at) {
        const focused = Window.activeFocusItem;
        const keys = focused !== null && focused.objectName === "notice_action";
        view.notice_action(at);
        const now = Window.activeFocusItem;
        if (keys && now !== focused && !(now && now.activeFocusOnTab && now.visible))
            composer.input.forceActiveFocus(Qt.OtherFocusReason);
    }

    // A message's files in the side sheet, as the message shows them.
    property RecordRows shown_files: RecordRows {}
    function show_files(files) {
        view.shown_files.values = files;
        view.open_list(view.shown_files);
    }

    // While the user reads further up, rows that change their heights (an answer's blocks made
    // in place of its estimate, a new record) keep the rows on show in place: at the first
    // change after the view moved, the first drawn row whose top is in the area is taken as the
    // anchor, and each time the stack has placed the rows again the view moves so that the
    // anchor stands where it stood. A row that starts above the anchor grows upwards, out of the
    // area, whether it ends above the area or reaches into it. The anchor holds until the view
    // is moved otherwise, so the passing heights of a row (an answer's column before it has
    // placed its blocks) move nothing for good. A row that has just come is not placed yet (it
    // stands at the top until the stack places it): its height is no change of a row above, and
    // `settle_arrivals` takes it once placed.
    property var anchor_row: null
    property real anchor_offset: 0
    function row_resized(row, delta) {
        if (view.follow_newest || delta === 0 || !row.placed || view.anchor_row)
            return;
        let anchor = null;
        const drawn = view.drawn_rows;
        for (let i = 0; i < drawn.length; ++i) {
            const shown = drawn[i];
            if (shown && shown.placed && shown.y >= transcript.contentY
                    && (!anchor || shown.y < anchor.y))
                anchor = shown;
        }
        if (!anchor)
            return;
        view.anchor_row = anchor;
        view.anchor_offset = anchor.y - transcript.contentY;
    }
    function keep_anchor() {
        const anchor = view.anchor_row;
        if (!anchor || view.follow_newest)
            return;
        view.keeping_anchor = true;
        transcript.contentY = Math.max(0, Math.min(anchor.y - view.anchor_offset,
                                                   view.content_height - view.visible_height));
        view.keeping_anchor = false;
    }
    // Set while keep_anchor moves the view: any other move (the user's, a jump to the end)
    // lets the anchor go.
    property bool keeping_anchor: false

    // A row that grew above all it showed (a long saved answer's groups coming above its end)
    // while the user reads inside it, with no anchor below it in the area: the view moves down
    // by the growth once the stack has placed the rows, so what it showed stays where it was.
    property real growth_above: 0
    function row_grew_above(row, delta) {
        if (view.follow_newest || delta === 0 || view.anchor_row || row.y >= transcript.contentY)
            return;
        view.growth_above += delta;
    }
    function keep_growth_above() {
        const by = view.growth_above;
        view.growth_above = 0;
        if (by === 0 || view.follow_newest)
            return;
        view.keeping_anchor = true;
        transcript.contentY = Math.max(0, Math.min(transcript.contentY + by,
                                                   view.content_height - view.visible_height));
        view.keeping_anchor = false;
    }

    // The rows made since the stack last placed its rows. Once placed, one that came above the
    // area while the user reads further up moves the view down by its height, so the rows on
    // show stay where they are; one that came below moves nothing.
    property var arrivals: []
    function settle_arrivals() {
        const came = view.arrivals;
        if (came.length === 0)
            return;
        view.arrivals = [];
        // A transcript that came whole (another chat opened) has no rows on show to keep.
        if (came.length === rows.count)
            return came.forEach(row => row.placed = true);
        came.sort((a, b) => (a ? a.y : 0) - (b ? b.y : 0));
        for (let i = 0; i < came.length; ++i) {
            const row = came[i];
            if (!row)
                continue;
            row.placed = true;
            if (!view.follow_newest && row.y < transcript.contentY && row.height > 0)
                transcript.contentY = Math.max(0, Math.min(transcript.contentY + row.height,
                                                           view.content_height
                                                           - view.visible_height));
        }
    }

    // The rows made so far, from the end: a chat replaced whole makes its last rows at once and
    // the others a slice a turn (RowSlice), so a chat of thousands of messages opens without
    // holding the thread for all of them. Rows that come above the view take the place of the
    // block that stood for them; the view keeps the rows on show where they are, and a
    // following view its end.
    RowSlice {
        id: rows_slice
        model: view.messages
        row_width: view.transcript_width
    }
    // Rows after messages that came or went stand for other messages now: they take their new
    // index (and with it their record).
    Connections {
        target: rows_slice
        function onShifted(from) {
            for (let i = from; i < rows_slice.count; ++i) {
                const row = rows.itemAt(i);
                if (row)
                    row.row_index = rows_slice.source_index(i);
            }
        }
    }
    // Set while a slice comes: the content's height before it, which the next placing
    // compares (NaN: none coming).
    property real growing_from: NaN
    PaneTimer {
        objectName: "slice_timer"
        interval: 1
        repeat: true
        running: rows_slice.first > 0
        onTriggered: {
            view.growing_from = view.content_height;
            rows_slice.grow();
        }
    }
    // After a slice came: its rows are placed, and a view reading further up moves by what the
    // content grew above it.
    function settle_slice() {
        const came = view.arrivals;
        for (let i = 0; i < came.length; ++i) {
            if (came[i])
                came[i].placed = true;
        }
        view.arrivals = [];
        const grown = view.content_height - view.growing_from;
        view.growing_from = NaN;
        if (!view.follow_newest && grown !== 0)
            transcript.contentY = Math.max(0, Math.min(transcript.contentY + grown,
                                                       view.content_height - view.visible_height));
    }

    // The rows drawn now, the rows that were drawn and keep their blocks, and whether
    // update_drawn runs (a row it draws can change its height, and with it the scroll position,
    // which asks for another round).
    property var drawn_rows: []
    property var kept_rows: []
    // The step and the area's height at which the kept rows were last looked at for those far
    // away (update_drawn).
    property real kept_step: NaN
    property real kept_height: NaN
    // Rows further than this from the area let go of their blocks (ChatTranscriptRow.release):
    // a long chat scrolled through whole then holds only the answers around its area.
    readonly property real keep_distance: 2400
    property bool drawing: false
    property bool draw_again: false
    // Making an answer's blocks is the dearest thing a frame can do. The answers in the area are
    // made at once (they are on show); of those only near it, a frame makes one at most, and
    // none when it made one in the area: the others stay hidden at their estimated heights and
    // are made over the next frames, the nearest first. A wheel notch then pays for one answer
    // at most, and a view that stays put makes what is around it frame by frame. `make_budget`
    // is what is left of this frame's; `make_pending` says an answer near the area waits.
    property int make_budget: 1
    property bool make_pending: false
    // While an answer waits, each turn of the toolkit (one a frame) gives a new budget and makes
    // the next one.
    PaneTimer {
        objectName: "make_timer"
        interval: 1
        repeat: true
        running: view.make_pending
        onTriggered: {
            view.make_budget = 1;
            view.update_drawn();
        }
    }
    // Draws the rows within 300 px of the area and no others. The rows stand in index order, so
    // the first is found by halving and the walk stops past the area: the rows far away are not
    // visited.
    function update_drawn() {
        if (view.drawing) {
            view.draw_again = true;
            return;
        }
        view.drawing = true;
        // Whatever a round meets, the next call draws again: a flag left set would leave the
        // transcript undrawn for good.
        try {
            draw_rows();
        } finally {
            view.drawing = false;
        }
    }
    function draw_rows() {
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
            // Of the rows beside the area whose blocks are still to make, the one nearest the
            // area's middle is made if this frame has made none.
            const area_top = transcript.contentY;
            const area_bottom = transcript.contentY + transcript.height;
            const middle = (area_top + area_bottom) / 2;
            let waiting = null;
            let waiting_distance = Infinity;
            let waiting_count = 0;
            for (let i = low; i < count; ++i) {
                const row = rows.itemAt(i);
                if (!row)
                    continue;
                if (row.y > bottom)
                    break;
                if (row.parts_made) {
                    near.push(row);
                    continue;
                }
                if (row.y + row.height > area_top && row.y < area_bottom) {
                    near.push(row);
                    view.make_budget -= 1;
                    continue;
                }
                ++waiting_count;
                const distance = Math.abs(row.y + row.height / 2 - middle);
                if (distance < waiting_distance) {
                    waiting = row;
                    waiting_distance = distance;
                }
            }
            if (waiting && view.make_budget > 0) {
                view.make_budget -= 1;
                near.push(waiting);
                --waiting_count;
            }
            view.make_pending = waiting_count > 0;
            // The row of the control Tab reached stays drawn while that control has the keys.
            const keys = view.host ? view.host.tab_reached : null;
            if (keys && keys.activeFocus) {
                for (let at = keys; at; at = at.parent) {
                    if (at.parent === rows_column) {
                        if (near.indexOf(at) < 0)
                            near.push(at);
                        break;
                    }
                }
            }
            const drawn = view.drawn_rows;
            for (let i = 0; i < drawn.length; ++i) {
                const row = drawn[i];
                if (row && near.indexOf(row) < 0)
                    row.drawn = false;
            }
            view.drawn_rows = near;
            // A drawn row keeps the groups of its answer's blocks within 900 px of the area,
            // measured from the scroll position in steps of 300 px: a transcript that follows a
            // streamed answer moves on every piece, and its rows' ranges change only per step.
            const step_top = Math.floor(transcript.contentY / 300) * 300;
            const shown_top = step_top - 900;
            const shown_bottom = step_top + 300 + transcript.height + 900;
            // The range first: a row that makes its answer now makes only the groups in it.
            for (let i = 0; i < near.length; ++i) {
                const row = near[i];
                // The row hears of each end as it is written, and makes what lies between the
                // ends it holds then: the end that narrows its range goes first, so that the range
                // between the two writes is where the old and the new one meet. A jump up the
                // other way round would hold the new top with the old bottom for a moment, and a
                // long answer would make every group between them.
                const row_top = shown_top - row.y;
                const row_bottom = shown_bottom - row.y;
                if (row_top > row.shown_top) {
                    row.shown_top = row_top;
                    if (row.shown_bottom !== row_bottom)
                        row.shown_bottom = row_bottom;
                } else {
                    if (row.shown_bottom !== row_bottom)
                        row.shown_bottom = row_bottom;
                    if (row.shown_top !== row_top)
                        row.shown_top = row_top;
                }
                // A write of the value a row holds still costs a property write: only changes
                // are written.
                if (!row.drawn)
                    row.drawn = true;
            }
            // Rows far away let go of their blocks, looked for once per step (and area height):
            // the kept rows are a long chat's answers for 2400 px on either side, and walking
            // them on every placing cost more than the rest of this function.
            let kept = view.kept_rows;
            let changed = false;
            if (step_top !== view.kept_step || transcript.height !== view.kept_height) {
                view.kept_step = step_top;
                view.kept_height = transcript.height;
                const far_top = step_top - view.keep_distance;
                const far_bottom = step_top + 300 + transcript.height + view.keep_distance;
                const kept_before = kept;
                kept = [];
                for (let i = 0; i < kept_before.length; ++i) {
                    const row = kept_before[i];
                    if (!row) {
                        changed = true;
                    } else if (!row.drawn && (row.y + row.height < far_top
                                              || row.y > far_bottom)) {
                        row.release();
                        changed = true;
                    } else {
                        kept.push(row);
                    }
                }
            }
            // Only a message is made later and has something to let go of: the other rows (lines,
            // notices, dividers) keep everything and are not counted.
            for (let i = 0; i < near.length; ++i) {
                const row = near[i];
                if (!row.kept && row.made_later) {
                    row.kept = true;
                    kept.push(row);
                    changed = true;
                }
            }
            if (changed)
                view.kept_rows = kept;
        } while (view.draw_again);
    }
    // The rows the list lets go of leave the view's lists before the list drops them: a row let
    // go is deleted only on the toolkit's next turn, and until then it is a row without its
    // context, on which a call fails. A chat replaced whole (another opened, a new chat) takes
    // all of them.
    function forget_all_rows() {
        view.drawn_rows = [];
        view.kept_rows = [];
        view.arrivals = [];
        view.anchor_row = null;
        view.kept_step = NaN;
        view.kept_height = NaN;
    }
    function forget_rows(first, last) {
        const going = [];
        for (let i = first; i <= last; ++i) {
            const row = rows.itemAt(rows_slice.slice_index(i));
            if (row)
                going.push(row);
        }
        if (going.length === 0)
            return;
        const staying = list => list.filter(row => row && going.indexOf(row) < 0);
        view.drawn_rows = staying(view.drawn_rows);
        view.kept_rows = staying(view.kept_rows);
        view.arrivals = staying(view.arrivals);
        if (going.indexOf(view.anchor_row) >= 0)
            view.anchor_row = null;
    }
    onMessagesChanged: forget_all_rows()
    Connections {
        target: transcript
        // A move that the stack's placing sets off (a following view keeps to its new end) is
        // drawn once, when the stack tells `placed`, whose handler draws the rows in any case.
        function onContentYChanged() {
            if (!view.keeping_anchor)
                view.anchor_row = null;
            if (!rows_column.placing)
                view.update_drawn();
        }
        function onHeightChanged() {
            view.update_drawn();
        }
    }

    // The record of the slice's row `index`, or an empty value past the end.
    function record_at(index) {
        return rows_slice.get(index);
    }
    // A row whose record changed takes the new one; a record equal to the old one is not
    // announced by the model, so its row keeps everything it has.
    Connections {
        target: view.messages
        ignoreUnknownSignals: true
        function onModelAboutToBeReset() {
            view.forget_all_rows();
        }
        function onRowsAboutToBeRemoved(parent, first, last) {
            view.forget_rows(first, last);
        }
        function onDataChanged(top, bottom) {
            for (let i = top.row; i <= bottom.row; ++i) {
                const at = rows_slice.slice_index(i);
                const shown = at >= 0 ? rows.itemAt(at) : null;
                if (shown)
                    shown.row = view.record_at(at);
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
        // The chat emptied under the keys (New chat taken): they go to the composer, not to a
        // button that does nothing now.
        onEnabledChanged: {
            if (!enabled && activeFocus)
                composer.input.forceActiveFocus(Qt.OtherFocusReason);
        }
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
        // A message area with no height (the least pane) shows nothing: the renderer draws the
        // children of a clip of no height uncut, over the header and the tabs above it. Nor does
        // one lower than half a row (the least pane with the update notice at 144 DPI): no row,
        // chip or button could be seen or pressed in it.
        visible: height >= 16

        // The empty state scrolls (by the wheel, and to the chip Tab reaches) in an area lower
        // than it.
        RowsScroller {
            id: empty_view
            objectName: "chat_empty_view"
            visible: view.row_count === 0
            width: message_area.width
            height: message_area.height
            contentWidth: message_area.width
            contentHeight: Math.max(message_area.height,
                                    empty_place.item ? empty_place.item.preferred_height : 0)
            Place {
                id: empty_place
                objectName: "chat_empty"
                condition: view.row_count === 0
                width: message_area.width
                height: empty_view.contentHeight
                sourceComponent: ChatEmptyState {
                    onSend_message: text => view.send_text(text)
                }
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
            // How much of the area's foot the jump button may cover over `item` (a control the
            // keys bring into view): it shows once the rows are scrolled up from their end, so a
            // control under its place is kept above it.
            function bottom_cover(item) {
                if (view.row_count === 0 || view.content_height <= view.visible_height
                        || message_area.height < 96)
                    return 0;
                const left = item.mapToItem(transcript, 0, 0).x;
                const jump_x = (view.transcript_width - 32) / 2;
                return left + item.width > jump_x - 4 && left < jump_x + 36 ? 46 : 0;
            }
            // The keyboard's Tab through rows drawn only near the area (the window's
            // `tab_within`): it comes in at the first row (the newest, going back), and before it
            // leaves the rows drawn, the next row not drawn comes into the area.
            function tab_enter(forward) {
                if (forward)
                    view.scroll_by(transcript.contentY);
                else
                    transcript.contentY = Math.max(view.content_height - view.visible_height, 0);
                transcript.tab_prepare();
            }
            // Every row near the area is made now, not one a frame: the road goes through them
            // in their order.
            function tab_prepare() {
                for (let i = 0; i < 64 && view.make_pending; ++i) {
                    view.make_budget = 1;
                    view.update_drawn();
                }
            }
            // The next row not drawn after the row of `from` (before it, going back) comes into
            // the area, which draws it; false when there is none.
            function tab_more(forward, from) {
                let row = from;
                while (row && row.parent !== rows_column)
                    row = row.parent;
                if (!row)
                    return false;
                let at = -1;
                for (let i = 0; i < rows.count; ++i) {
                    if (rows.itemAt(i) === row) {
                        at = i;
                        break;
                    }
                }
                for (let i = at + (forward ? 1 : -1); at >= 0 && i >= 0 && i < rows.count;
                     i += forward ? 1 : -1) {
                    const next = rows.itemAt(i);
                    if (!next || next.drawn)
                        continue;
                    const most = Math.max(view.content_height - view.visible_height, 0);
                    const top = forward ? next.y - 4 : next.y + next.height - transcript.height + 4;
                    transcript.contentY = Math.max(0, Math.min(top, most));
                    transcript.tab_prepare();
                    return true;
                }
                return false;
            }
            WheelHandler {
                // An empty chat leaves the wheel to its empty state.
                enabled: view.row_count > 0
                onWheel: event => view.scroll_by(event.pixelDelta.y !== 0 ? event.pixelDelta.y
                                                 : event.angleDelta.y / 120 * 48)
            }

            // The rows keep their places while hidden (RowStack): only the drawn ones are in
            // the frame.
            RowStack {
                id: rows_column
                objectName: "transcript_rows"
                y: 3
                width: transcript.width
                // New rows start hidden and are drawn once the stack has placed them (before,
                // they all stand at the top).
                onPlaced: {
                    // An anchor, when there is one, keeps the rows on show for the rows that came
                    // as well.
                    if (!isNaN(view.growing_from)) {
                        view.settle_slice();
                    } else if (view.anchor_row) {
                        const came = view.arrivals;
                        for (let i = 0; i < came.length; ++i) {
                            const row = came[i];
                            if (row)
                                row.placed = true;
                        }
                        view.arrivals = [];
                        view.keep_anchor();
                    } else {
                        view.settle_arrivals();
                    }
                    view.keep_growth_above();
                    view.update_drawn();
                    view.keep_tab_reached();
                }

                // The rows not made yet, above those that are (RowSlice.hidden_height).
                Item {
                    objectName: "transcript_rows_above"
                    width: transcript.width
                    height: rows_slice.hidden_height
                }
                Repeater {
                    id: rows
                    model: rows_slice
                    delegate: ChatTranscriptRow {
                        // The record is read once and then replaced only when the model says it
                        // changed (and when the row moved to another index among the messages).
                        // Read by that index, not the slice's: a slice that grows above the row
                        // moves the row's index in the slice, and reading the record again then
                        // would wake every binding of every row made for each slice that comes.
                        row: view.messages ? view.messages.get(row_index) : undefined
                        row_width: view.transcript_width
                        first_streaming_row: view.first_streaming_row
                        copy_wanted: view.host ? view.host.tab_used === true : false
                        // Only the rows in and near the area are drawn (update_drawn): a long
                        // transcript is then neither built, laid out nor walked whole.
                        drawn: false
                        // Set once as the row comes, and again only when messages come or go
                        // before it (RowSlice.shifted): a slice growing above the row moves its
                        // index in the slice but not among the messages, and a binding on the
                        // index would wake every row made for each slice that comes.
                        row_index: rows_slice.source_index(index)
                        // No range around the area until update_drawn gives one (the stack has
                        // placed the row by then): a row made as it comes (the newest one of a
                        // following view) makes none of its answer's groups before, where the
                        // range of a row alone, everything, would make a long answer whole.
                        shown_top: NaN
                        shown_bottom: NaN
                        property real known_height: 0
                        // Whether the stack has placed the row since it came (settle_arrivals).
                        property bool placed: false
                        Component.onCompleted: {
                            row_index = row_index;
                            view.arrivals.push(this);
                            // The newest row of a view that follows the newest is drawn as soon
                            // as the stack places it: its answer is made now, with the row, so
                            // that the stack places it once at its height, not at an estimate
                            // and then again.
                            if (view.follow_newest && index === rows_slice.count - 1)
                                was_drawn = true;
                        }
                        Component.onDestruction: {
                            if (view.anchor_row === this)
                                view.anchor_row = null;
                        }
                        onHeightChanged: {
                            view.row_resized(this, height - known_height);
                            known_height = height;
                        }
                        // A row that moved among the messages takes its new record; one whose
                        // slice grew above it is the same row.
                        onRow_indexChanged: row = view.messages ? view.messages.get(row_index)
                                                                : undefined
                        onGrew_above: delta => view.row_grew_above(this, delta)
                        onNotice_action: at => view.take_notice_action(at)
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
            // Only where it shows whole and leaves the rows room beside it: an area lower than
            // three buttons (where it would cover most of what shows) leaves the wheel.
            condition: !view.follow_newest && view.row_count > 0
                       && view.content_height > view.visible_height && message_area.height >= 96
            x: (view.transcript_width - 32) / 2
            y: message_area.height - 42
            width: 32
            height: 32
            sourceComponent: JumpToLatestButton {
                id: jump
                // Pressed from the keyboard, the keys go to the composer as the button goes.
                onClicked: {
                    const keys = jump.activeFocus;
                    view.scroll_to_newest();
                    if (keys)
                        composer.input.forceActiveFocus(Qt.OtherFocusReason);
                }
            }
        }

        // Over the transcript while the composer's menu or the model picker is open: a click
        // closes it and reaches nothing beneath, and the transcript does not scroll under it.
        Place {
            id: menu_catcher_place
            objectName: "composer_menu_catcher"
            condition: ComposerState.menu_open
            width: message_area.width
            height: message_area.height
            sourceComponent: PopoverScrim {
                onDismissed: ComposerState.close_menu()
            }
        }
        Place {
            id: picker_catcher_place
            objectName: "model_picker_catcher"
            condition: ModelPickerState.picker_open
            width: message_area.width
            height: message_area.height
            sourceComponent: PopoverScrim {
                onDismissed: ModelPickerState.close_picker()
            }
        }
    }

    // ---- the composer slot ----

    // The composer box, as wide as the view allows less 12 on each side but never narrower than
    // its own measures; its slot is 8 above it and 12 below.
    ComposerInput {
        id: composer
        objectName: "composer"
        x: 12
        // Never over the header, even in a view lower than the composer's least.
        y: Math.max(view.height - height - 12, 32 + 8)
        room_height: Math.max(view.height - 32 - 20, 0)
        input_width: Math.max(view.width - 24, composer.minimum_width)
        host: view.host
        attachments: view.attachments
        busy: view.answer_running
        send_enabled: view.send_enabled
        card_option: view.host ? view.host.attachment_problems : view.card_option
        model_label: ModelPickerState.chip_label
        model_picker_open: ModelPickerState.picker_open
        onStop: view.stop_answer()
        onRemove_card: index => view.remove_attachment(index)
        onShow_all: view.open_attachments()
        onScroll_key: key => view.scroll_key(key)
    }

    // ---- the pop-ups over the composer's top edge ----

    // The composer's menu and the model picker open upwards from the composer and overlap it by
    // 4 px, so they stand outside the message area (which clips) and above the composer.
    Place {
        id: menu_place
        objectName: "composer_menu"
        condition: ComposerState.menu_open
        y: 32
        sourceComponent: ComposerMenuPopup {
            view_width: view.width
            area_height: view.area_height
            view_height: view.height
            area_top: menu_place.y
            compact: ComposerState.menu_compact
            rows: ComposerState.menu_rows
            onEntry_activated: index => view.pick_menu_row(index)
        }
    }
    Place {
        id: picker_place
        objectName: "model_picker"
        condition: ModelPickerState.picker_open
        y: 32
        sourceComponent: ModelPickerPopup {
            view_width: view.width
            area_height: view.area_height
            view_height: view.height
            area_top: picker_place.y
        }
    }

    Component.onCompleted: {
        if (host)
            host.composer_input = composer.input;
    }
}
