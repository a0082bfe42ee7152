// The task pane window: a column of the header (page tabs and the account button), the update
// notice, the body with the Format, Chat and Check pages and the chat history, the notice banner
// and the status strip; beside it the format colours strip; over it the popovers, tool menu, tool
// dialogs, side sheet and hint card. Every conditional sub-tree is a Place, created and dropped by
// the root's update pass in the order of `places` below.
import QtQuick
import Corvella.Pane

TaskPaneRoot {
    id: pane

    readonly property real column_width: Math.max(width - (strip_place.item ? 74 : 0), 0)
    readonly property bool update_available: SignInState.update_version !== ""
    readonly property real update_height: update_available
        ? Math.max(update_message.implicitHeight, download.implicitHeight) + 12 : 0
    readonly property real banner_height: banner_place.item ? banner_place.item.preferred_height : 0
    readonly property real body_y: 36 + update_height
    readonly property real body_height: Math.max(height - body_y - banner_height - 28, 0)
    // The opening of the chat history, eased on the toolkit's clock.
    property real history_target: ChatList.history_open ? 1 : 0
    Behavior on history_target {
        NumberAnimation {
            duration: 200
            easing.type: Easing.Bezier
            easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
        }
    }

    history_progress: history_target
    history_shown: ChatList.history_open || history_progress > 0
    menu_y: (body_height - 68) / 2

    // Closing the chat history clears its menu, renaming and confirmation before the focus goes
    // back to the composer; the card then slides out.
    // The control that opened the chats panel by the keyboard, while it is open.
    property Item history_opener: null
    // Escape closes the panel: the keys go back to the control that opened it by the keyboard,
    // else to the composer.
    function escape_chats_panel() {
        const opener = pane.history_opener;
        pane.close_chats_panel();
        if (opener && opener.visible)
            pane.give_keys(opener, Qt.TabFocusReason);
    }
    function close_chats_panel() {
        pane.history_opener = null;
        ChatList.history_open = false;
        ChatList.menu_row = -1;
        ChatList.renaming_row = -1;
        ChatList.second_row = -1;
        pane.focus_composer();
    }
    // Opens the chat listed at `row` now (not the one an entry last showed) and closes the panel;
    // a row the list no longer has opens nothing and leaves the panel open.
    function open_chat_row(row) {
        const chat = history.record(row);
        if (!chat)
            return;
        ChatList.open_chat(chat.id);
        pane.close_chats_panel();
    }
    // The rename box of `row` finished with `text`. A commit from a row that is no longer being
    // renamed changes nothing; otherwise the rename ends (the chat renamed when the title
    // changed) and the keys go back to the search field.
    function commit_chat_rename(row, text) {
        if (ChatList.commit_rename(row, text))
            history.search_input.forceActiveFocus();
    }

    // Where a popover or dialog `w` wide and `h` high opens for an opener at (ax, ay), `ah` high:
    // 4 px inside the window's sides, `gap` below the opener, else above it, always inside the
    // window: a window shorter than the opener's place (it shrank under an open layer) moves the
    // layer up to end at its bottom, and one shorter than the layer puts it at the top, where the
    // layer's own rows scroll. Bound to the window's size, so a resize places it again.
    function popup_x(ax, w) {
        let inner = Math.min(ax, width - w - 4);
        if (isNaN(inner))
            inner = width - w - 4;
        return Math.max(4, inner);
    }
    function popup_y(ay, ah, gap, h) {
        const below = ay + ah + gap;
        h = Math.max(0, h);
        const at = below + h <= height ? below : ay - h - gap;
        return Math.max(0, Math.min(at, height - h));
    }

    // A hosted dialog closes itself before its command is handed on.
    function dialog_cancel() {
        ToolDialogState.open_dialog = 0;
    }
    function dialog_apply(command) {
        ToolDialogState.open_dialog = 0;
        pane.run_tool_command(command);
    }

    // The side sheet shows `rows`. Opened from the composer it offers "Remove all" and hands the
    // focus back to the composer when it closes; either way the keys go into it while it shows.
    // It is drawn only while open with a row to show.
    readonly property bool sheet_shown: pane.sheet_open && sheet_count.count > 0
    property ModelCount sheet_count: ModelCount { model: pane.sheet_rows }
    function open_sheet(rows, from_composer) {
        const focused = Window.activeFocusItem;
        pane.layer_opener = pane.keyboard_opener(focused) ? focused : null;
        pane.sheet_rows = rows;
        pane.show_remove_all = from_composer;
        pane.sheet_open = true;
        sheet.take_focus();
    }
    function remove_all() {
        pane.layer_opener = null;
        pane.clear_sheet_list();
        pane.sheet_open = false;
        if (pane.show_remove_all)
            pane.focus_composer();
    }
    function close_sheet() {
        pane.sheet_open = false;
        if (pane.show_remove_all && !pane.layer_opener)
            pane.focus_composer();
    }
    // The last file leaving the open sheet (removed one by one, or the list replaced) closes it.
    Connections {
        target: pane.sheet_count
        function onCountChanged() {
            if (pane.sheet_open && pane.sheet_count.count === 0)
                pane.close_sheet();
        }
    }

    // The chats panel opened from the chat column starts clean (no highlight, menu, rename or
    // confirmation left from before), slides in, has the program reread the rows and takes the
    // keys in its search field.
    function open_history() {
        // Opened by the keyboard (from a Tab stop that is no text field), Escape gives the keys
        // back to that control.
        const focused = Window.activeFocusItem;
        pane.history_opener = focused && focused !== pane && focused.activeFocusOnTab
            && focused.cursorPosition === undefined ? focused : null;
        ChatList.selected_row = -1;
        ChatList.menu_row = -1;
        ChatList.renaming_row = -1;
        ChatList.second_row = -1;
        ChatList.history_open = true;
        ChatList.show_history();
        history.search_input.forceActiveFocus();
    }

    // ---- the keyboard focus follows what is shown ----

    // The layer on top that takes the keys: the side sheet, a tool dialog, the tool menu, the
    // palette or the account panel; null when none is open.
    function top_layer() {
        if (pane.sheet_shown)
            return sheet;
        for (const place of [circle_place, chain_place, margins_place, slice_place, matrix_place,
                             tool_menu_place, palette_place, account_panel_place]) {
            if (place.shown_item())
                return place.shown_item();
        }
        return null;
    }
    function close_layer(layer) {
        if (layer === sheet)
            pane.close_sheet();
        else if (layer === tool_menu_place.shown_item())
            ToolMenuState.open = false;
        else if (layer === palette_place.shown_item())
            ColorPopoverState.open = false;
        else if (layer === account_panel_place.item)
            SignInState.account_menu_open = false;
        else
            pane.dialog_cancel();
    }
    function holds(layer, item) {
        for (let at = item; at; at = at.parent) {
            if (at === layer)
                return true;
        }
        return false;
    }
    // A dialog's first text field, its text selected, so a number typed as it opens goes there.
    function first_field(layer) {
        for (const place of [circle_place, chain_place, margins_place, slice_place, matrix_place]) {
            if (place.item !== layer)
                continue;
            for (const stop of pane.tab_stops(layer)) {
                if (stop.cursorPosition !== undefined && typeof stop.selectAll === "function")
                    return stop;
            }
        }
        return null;
    }
    // The focus goes into the layer on top (a dialog's first field); with none, to the composer
    // when the Chat page shows it, else to the window itself: never to something hidden.
    // The page's control that had the keys when a layer opened over it (a Format page tool
    // opened from the keyboard): it has them back when the layer closes, if still shown.
    property Item focus_before_layer: null
    // The control that opened the side sheet or the account panel with the keys (a Tab stop of
    // the page that is no text field): on the Chat page it has them back when the layer closes,
    // if still shown, rather than the composer.
    property Item layer_opener: null
    function keyboard_opener(item) {
        return !!item && item !== pane && item.activeFocusOnTab && item.cursorPosition === undefined
            && !pane.in_a_layer(item);
    }
    function settle_focus() {
        const layer = pane.top_layer();
        const focused = Window.activeFocusItem;
        if (layer) {
            if (focused && focused !== pane && focused.activeFocusOnTab && !pane.in_a_layer(focused))
                pane.focus_before_layer = focused;
            if (layer === account_panel_place.item && !pane.layer_opener
                    && pane.keyboard_opener(focused))
                pane.layer_opener = focused;
            // The layer itself holding the focus (given while its items were not yet shown) is
            // no place to type: its first field is.
            if (!pane.holds(layer, focused) || focused === layer) {
                const field = pane.first_field(layer);
                if (field) {
                    field.forceActiveFocus(Qt.TabFocusReason);
                    if (typeof field.selectAll === "function")
                        field.selectAll();
                } else {
                    layer.forceActiveFocus();
                }
            }
        } else if (ChatList.history_open) {
            return;
        } else if (pane.current_page === 1 && !SignInState.needs_sign_in) {
            const opener = pane.layer_opener;
            pane.layer_opener = null;
            pane.focus_before_layer = null;
            if (opener && opener.visible && !pane.in_a_layer(opener))
                pane.give_keys(opener, Qt.TabFocusReason);
            else
                pane.focus_composer();
        } else {
            pane.layer_opener = null;
            const back = pane.focus_before_layer;
            pane.focus_before_layer = null;
            if (back && back.visible && !pane.in_a_layer(back)) {
                pane.give_keys(back, Qt.TabFocusReason);
            } else if (focused && focused !== pane
                       && !(focused.visible && focused.activeFocusOnTab
                            && !pane.in_a_layer(focused))) {
                // A page's own Tab stop keeps the keys; anything else (a layer's item, shown or
                // being hidden) gives them to the window.
                pane.forceActiveFocus();
            }
        }
    }
    // Whether `item` is inside one of the layers `top_layer` names, shown or not.
    function in_a_layer(item) {
        for (const place of [circle_place, chain_place, margins_place, slice_place, matrix_place,
                             tool_menu_place, palette_place, account_panel_place]) {
            if (place.item && pane.holds(place.item, item))
                return true;
        }
        return pane.holds(sheet, item);
    }
    // The items Tab stops at in `layer`, in their order in the tree.
    function tab_stops(layer) {
        const stops = [];
        // A disabled item's own stops are none (a control's own `enabled`, shadowing the
        // toolkit's, is read as the toolkit's).
        // A list whose rows stand in the tree in no order of their own
        // (`tab_order_by_position`) gives its stops top to bottom, left to right.
        function walk(item) {
            if (!item || !item.visible || !item.enabled)
                return;
            if (item.activeFocusOnTab)
                stops.push(item);
            const first = stops.length;
            const kids = item.contentItem && item.tab_order_by_position ? item.contentItem.children
                                                                        : item.children;
            for (let i = 0; i < kids.length; ++i)
                walk(kids[i]);
            if (item.tab_order_by_position) {
                const own = stops.splice(first).map(stop => ({
                    stop: stop, at: stop.mapToItem(item, 0, 0)}));
                own.sort((a, b) => a.at.y - b.at.y || a.at.x - b.at.x);
                for (const entry of own)
                    stops.push(entry.stop);
            }
        }
        walk(layer);
        return stops;
    }
    // The nearest item above `item` whose rows are made only near its view (the drawer's list,
    // the transcript): it has `tab_enter(forward)`, which brings its first rows (its last, going
    // back) into view, and may have `tab_more(forward, from)`, which shows the rows after the
    // one of `from` on that way that it has not drawn (false once there are none), and
    // `tab_prepare()`, which makes the rows near its view that it would make over the next
    // frames.
    function rows_list_of(item) {
        for (let at = item ? item.parent : null; at; at = at.parent) {
            if (typeof at.tab_enter === "function")
                return at;
        }
        return null;
    }
    // Gives the keys to `stop` (the window's roads of the keys to a control go through it). A
    // loader on its way up (a focus scope) that has lost track of the child holding its focus (an
    // answer's group whose link had the keys on an earlier round) takes the keys itself: then
    // each loader between it and the stop is given them, from the top down, and the stop again.
    function give_keys(stop, reason) {
        stop.forceActiveFocus(reason);
        const took = Window.activeFocusItem;
        if (took === stop)
            return;
        const scopes = [];
        for (let at = stop.parent; at && at !== took; at = at.parent) {
            if (at.sourceComponent !== undefined)
                scopes.unshift(at);
        }
        for (const scope of scopes)
            scope.forceActiveFocus(reason);
        stop.forceActiveFocus(reason);
    }
    function tab_within(layer, forward) {
        const focused = Window.activeFocusItem;
        // A list that makes its rows over several frames makes those near its view now
        // (`tab_prepare`).
        const from_list = pane.rows_list_of(focused);
        if (from_list && typeof from_list.tab_prepare === "function")
            from_list.tab_prepare();
        let stops = pane.tab_stops(layer);
        if (stops.length === 0)
            return;
        let at = stops.indexOf(focused);
        const step_from = from => from < 0
            ? (forward ? 0 : stops.length - 1)
            : (from + (forward ? 1 : stops.length - 1)) % stops.length;
        let stop = stops[step_from(at)];
        // Leaving the rows made of such a list: it shows its next rows first, where the road
        // goes on.
        if (at >= 0 && from_list && typeof from_list.tab_more === "function") {
            while (pane.rows_list_of(stop) !== from_list && from_list.tab_more(forward, focused)) {
                stops = pane.tab_stops(layer);
                at = stops.indexOf(focused);
                if (at < 0)
                    break;
                stop = stops[step_from(at)];
            }
        }
        // Coming into such a list from outside it: at its real first row (last, going back),
        // not at the first row it happens to have made.
        const to_list = pane.rows_list_of(stop);
        if (to_list && !pane.holds(to_list, focused)) {
            to_list.tab_enter(forward);
            const inside = pane.tab_stops(to_list);
            if (inside.length > 0)
                stop = forward ? inside[0] : inside[inside.length - 1];
        }
        pane.give_keys(stop, forward ? Qt.TabFocusReason : Qt.BacktabFocusReason);
        // A text field reached by Tab has its text selected, as the one focused at opening: a
        // number typed next replaces it.
        if (stop.cursorPosition !== undefined && typeof stop.selectAll === "function")
            stop.selectAll();
    }
    // The item the keyboard's Tab goes round: the layer on top, else the chat history (its row
    // menu or delete confirmation while one shows), else the model picker; null for the window
    // itself (its header, the page shown and the chat's composer).
    function tab_scope() {
        const layer = pane.top_layer();
        if (layer)
            return layer;
        if (pane.current_page === 1 && ChatList.history_open)
            return history.key_scope();
        if (pane.current_page === 1 && chat_view.picker_item())
            return chat_view.picker_item();
        return null;
    }
    // Scrolls every scrolling area above `item` just enough that it shows whole (its top first
    // where it is taller than the area).
    function bring_into_view(item) {
        if (!item)
            return;
        for (let at = item.parent; at; at = at.parent) {
            if (at.contentY === undefined || at.contentHeight === undefined
                    || at.flicking === undefined)
                continue;
            const top = item.mapToItem(at.contentItem, 0, 0).y;
            const bottom = top + item.height;
            const most = Math.max(0, at.contentHeight - at.height);
            // A button floating over the area's foot (the transcript's jump button) is no view.
            const cover = typeof at.bottom_cover === "function" ? at.bottom_cover(item) : 0;
            let y = at.contentY;
            if (bottom > y + at.height - cover)
                y = bottom - at.height + cover;
            if (top < y)
                y = top;
            y = Math.max(0, Math.min(y, most));
            if (Math.abs(y - at.contentY) > 0.5)
                at.contentY = y;
        }
    }
    // The window's Tab and Shift+Tab, taken before the focused item sees them: the focus goes to
    // the next (the previous) stop round the scope, scrolled into view. The composer's open menu
    // keeps Tab (it picks the highlighted row).
    function tab_step(forward) {
        if (ComposerState.menu_open && pane.holds(chat_view, Window.activeFocusItem))
            return false;
        // From the first Tab on, the controls made only under the pointer (a message's Copy)
        // are made beforehand, so that Tab reaches them.
        pane.tab_used = true;
        pane.tab_within(pane.tab_scope() || pane, forward);
        pane.bring_into_view(Window.activeFocusItem);
        pane.tab_reached = Window.activeFocusItem;
        return true;
    }
    onCurrent_pageChanged: pane.settle_focus()
    property bool tab_used: false
    // The control the last Tab reached (a list whose rows take their heights later keeps it in
    // view), null once the user scrolls.
    property Item tab_reached: null

    // Whether `item` is drawn whole: inside the pane and inside every clip above it (filling
    // the room it has where it is taller or wider than that).
    function shows_whole(item) {
        if (!item)
            return false;
        const box = item.mapToItem(null, 0, 0);
        let left = 0;
        let top = 0;
        let right = pane.width;
        let bottom = pane.height;
        for (let at = item; at; at = at.parent) {
            if (!at.visible || at.opacity <= 0)
                return false;
            if (at !== item && at.clip) {
                const p = at.mapToItem(null, 0, 0);
                left = Math.max(left, p.x);
                top = Math.max(top, p.y);
                right = Math.min(right, p.x + at.width);
                bottom = Math.min(bottom, p.y + at.height);
            }
        }
        const seen_w = Math.min(right, box.x + item.width) - Math.max(left, box.x);
        const seen_h = Math.min(bottom, box.y + item.height) - Math.max(top, box.y);
        if (seen_w <= 0 || seen_h <= 0)
            return false;
        const whole = (length, seen, room) => length > room + 0.5 ? seen >= room - 0.5
                                                                  : seen >= length - 0.5;
        return whole(item.width, seen_w, right - left) && whole(item.height, seen_h, bottom - top);
    }
    // After the pane took a new size, the control with the keys is brought into view; where it
    // can't show whole there, the keys go to the composer (on the Chat page with no layer), else
    // to the first control of the page or layer that shows whole, else to the window: Return
    // never presses a control out of view.
    function keep_keys_in_view() {
        const focused = Window.activeFocusItem;
        if (!focused || focused === pane || !focused.activeFocusOnTab)
            return;
        pane.bring_into_view(focused);
        if (pane.shows_whole(focused))
            return;
        const scope = pane.tab_scope();
        const input = chat_view.composer_input;
        if (!scope && pane.current_page === 1 && !SignInState.needs_sign_in && input
                && pane.shows_whole(input)) {
            pane.give_keys(input, Qt.OtherFocusReason);
            return;
        }
        for (const stop of pane.tab_stops(scope || pane)) {
            if (pane.shows_whole(stop)) {
                pane.give_keys(stop, Qt.OtherFocusReason);
                return;
            }
        }
        pane.forceActiveFocus();
    }
    // The drawer's row menu, its delete confirmation and the model picker take the keys from the
    // control that opened them by the keyboard (a Tab stop that is no text field: a pointer's
    // opening leaves a typed search alone), at their first control; when one closes and the keys
    // went with it, they go back to that control if it still shows. Looked at a frame after the
    // change, once the places are made.
    readonly property Item keys_item: Window.activeFocusItem
    property Item scope_opener: null
    // The scope the keys went into from `scope_opener` (null once it is gone), and whether they
    // went into one.
    property Item scope_entered: null
    property bool scope_was_entered: false
    property bool scope_look_pending: false
    // What the keys went into hands them on as it closes (the row menu's Rename to the rename
    // box): they stay where they went, not back at the opener.
    function hand_keys_on() {
        pane.scope_opener = null;
        pane.scope_entered = null;
        pane.scope_was_entered = false;
    }
    function settle_scope() {
        const scope = pane.tab_scope();
        const focused = Window.activeFocusItem;
        const opener = pane.scope_opener;
        const keyed = item => item && item !== pane && item.visible && item.activeFocusOnTab;
        // What the keys went into closed: they go back to the control that opened it.
        if (pane.scope_was_entered && (!pane.scope_entered || pane.scope_entered !== scope)) {
            pane.scope_entered = null;
            pane.scope_was_entered = false;
            if (opener && opener.visible && (!scope || pane.holds(scope, opener))) {
                pane.scope_opener = null;
                pane.give_keys(opener, Qt.TabFocusReason);
                return;
            }
        }
        if (!scope) {
            pane.scope_opener = null;
            return;
        }
        if (pane.holds(scope, focused)) {
            if (opener && !pane.scope_was_entered) {
                pane.scope_entered = scope;
                pane.scope_was_entered = true;
            }
            return;
        }
        // (From a menu into what it opened, the first opener is kept.)
        if (keyed(focused) && focused.cursorPosition === undefined) {
            if (!opener || !opener.visible)
                pane.scope_opener = focused;
        } else if (keyed(focused) || !opener) {
            return;
        }
        const stops = pane.tab_stops(scope);
        if (stops.length > 0) {
            pane.give_keys(stops[0], Qt.TabFocusReason);
            pane.scope_entered = scope;
            pane.scope_was_entered = true;
        }
    }
    Connections {
        target: ChatList
        function onMenu_row_changed() {
            pane.scope_look_pending = true;
        }
        function onSecond_row_changed() {
            pane.scope_look_pending = true;
        }
    }
    Connections {
        target: ModelPickerState
        function onPicker_open_changed() {
            // The picker puts the keys in its search field itself.
            const focused = pane.keys_item;
            if (ModelPickerState.picker_open && focused && focused !== pane
                    && focused.activeFocusOnTab)
                pane.scope_opener = focused;
            pane.scope_look_pending = true;
        }
    }
    PaneTimer {
        interval: 1
        running: pane.scope_look_pending
        onTriggered: {
            pane.scope_look_pending = false;
            pane.settle_scope();
        }
    }

    // Looked at once the pane has been laid out at its new size (a frame later).
    property bool keys_look_pending: false
    onWidthChanged: pane.keys_look_pending = true
    onHeightChanged: pane.keys_look_pending = true
    PaneTimer {
        interval: 1
        running: pane.keys_look_pending
        onTriggered: {
            pane.keys_look_pending = false;
            pane.keep_keys_in_view();
        }
    }
    // After the sheet's own closing steps, which hand the focus back themselves.
    onSheet_openChanged: Qt.callLater(pane.settle_focus)

    // What the focused item leaves: Escape closes the layer on top, Tab goes round it, and an
    // arrow pressed in the tool menu or the palette before any row or swatch has the focus goes
    // to the first (the last, for Up and Left).
    Keys.onPressed: event => {
        const layer = pane.top_layer();
        if (!layer) {
            // Escape closes the model picker from any of its controls.
            if (event.key === Qt.Key_Escape && pane.current_page === 1 && chat_view.picker_item()
                    && pane.holds(chat_view.picker_item(), Window.activeFocusItem)) {
                ModelPickerState.close_picker();
                event.accepted = true;
                return;
            }
            event.accepted = false;
            return;
        }
        const arrow = event.key === Qt.Key_Up || event.key === Qt.Key_Down
                      || event.key === Qt.Key_Left || event.key === Qt.Key_Right;
        if (event.key === Qt.Key_Escape) {
            pane.close_layer(layer);
            event.accepted = true;
        } else if (event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab) {
            pane.tab_within(layer, event.key === Qt.Key_Tab
                            && (event.modifiers & Qt.ShiftModifier) === 0);
            event.accepted = true;
        } else if (arrow && (layer === tool_menu_place.item || layer === palette_place.item)
                   && pane.tab_stops(layer).indexOf(Window.activeFocusItem) < 0) {
            pane.tab_within(layer, event.key === Qt.Key_Down || event.key === Qt.Key_Right);
            event.accepted = true;
        }
    }

    Component.onCompleted: {
        pane.set_places(chat_view.places.concat([welcome_place], history.places, [
            check_place, drop_place, account_scrim_place, account_panel_place, banner_place,
            strip_place, palette_scrim_place, palette_place, tool_menu_scrim_place,
            tool_menu_place, dialog_backdrop_place, matrix_place, slice_place, margins_place,
            chain_place, circle_place, hint_place], sheet.places));
        pane.set_frame({header_row: header_row, update_row: update_row, status_row: status_row,
                        notice: banner_place, strip: strip_place, chat: chat_view});
    }

    Connections {
        target: ChatList
        function onHistory_open_changed() {
            if (ChatList.history_open)
                history.scope.forceActiveFocus();
        }
    }

    // A new search or deck scope starts the history list over: no highlight and no open row menu
    // are left pointing into the old rows when the program rebuilds them.
    Connections {
        target: ChatList
        function onSearch_text_changed() {
            pane.restart_history_list();
        }
        function onDeck_scope_changed() {
            pane.restart_history_list();
        }
    }
    function restart_history_list() {
        ChatList.selected_row = -1;
        ChatList.menu_row = -1;
        ChatList.show_history();
    }
    // Leaving the circle dialog, for another dialog or for none, drops its live preview on the
    // slide; opening it previews by itself.
    Connections {
        target: ToolDialogState
        function onOpen_dialog_changed() {
            if (ToolDialogState.open_dialog !== 3)
                ToolDialogState.preview_arrangement("");
        }
    }

    // The Format page's circle dialog is made hidden shortly after the page first shows, so that
    // its first opening is only a showing, as every later one.
    property bool format_dialogs_made: false
    PaneTimer {
        interval: 100
        running: pane.current_page === 0 && !pane.format_dialogs_made
        onTriggered: pane.format_dialogs_made = true
    }
    // Likewise the tool menu, with the page's lists of entries (one a frame), 50 ms after the
    // dialog: each in a frame of its own.
    property bool tool_menu_made: false
    PaneTimer {
        interval: 50
        running: pane.format_dialogs_made && !pane.tool_menu_made
        onTriggered: pane.tool_menu_made = true
    }

    // The hint card opens once the pointer has rested 450 ms on a control with a hint.
    PaneTimer {
        id: hint_timer
        interval: 450
        repeat: true
        running: HintState.shown
        onTriggered: {
            HintState.shown = false;
            HintState.expanded = true;
        }
    }

    Rectangle {
        objectName: "window_background"
        width: pane.width
        height: pane.height
        color: "#FFFFFF"
    }

    Item {
        id: column
        objectName: "pane_column"
        x: 0
        y: 0
        width: pane.column_width
        height: pane.height

        Rectangle {
            id: header
            objectName: "header"
            width: column.width
            height: 36
            color: "#FFFFFF"

            BoxRow {
                id: header_row
                objectName: "header_row"
                width: header.width
                height: 36
                padding_left: 2
                padding_right: 0
                spacing: 0

                TabButton {
                    objectName: "tab_chat"
                    height: 36
                    text: "Chat"
                    selected: pane.current_page === 1
                    onClicked: pane.current_page = 1
                }
                TabButton {
                    objectName: "tab_format"
                    height: 36
                    text: "Format"
                    selected: pane.current_page === 0
                    onClicked: pane.current_page = 0
                }
                TabButton {
                    objectName: "tab_check"
                    height: 36
                    text: "Check"
                    selected: pane.current_page === 2
                    onClicked: pane.current_page = 2
                }
                Item {
                    height: 36
                    BoxCell.min_width: 0
                    BoxCell.preferred_width: 0
                    BoxCell.horizontal_stretch: 1
                }
                Item {
                    height: 36
                    BoxCell.min_width: 36
                    BoxCell.preferred_width: 36
                    BoxCell.max_width: 36
                    BoxCell.horizontal_stretch: 0

                    IconButton {
                        objectName: "account_button"
                        x: 0
                        y: 2
                        icon: "pane/person"
                        tool_tip: SignInState.account_name !== "" ? "Account" : "Sign in to Corvella"
                        active: SignInState.account_menu_open
                        onClicked: SignInState.account_menu_open = !SignInState.account_menu_open
                    }
                }
            }

            Rectangle {
                objectName: "header_divider"
                y: 35
                width: column.width
                height: 1
                color: "#E0E0E0"
            }
        }

        Rectangle {
            id: update_notice
            objectName: "update_notice"
            y: 36
            width: column.width
            height: pane.update_height
            visible: pane.update_available
            color: "#E8F3F2"

            // The message gives way first, cut with "…"; "Download" stays whole beside it and
            // the empty cell takes what is left.
            BoxRow {
                id: update_row
                objectName: "update_row"
                width: update_notice.width
                height: update_notice.height
                padding_left: 12
                padding_right: 12
                padding_top: 6
                padding_bottom: 6
                spacing: 6

                Text {
                    id: update_message
                    objectName: "update_message"
                    textFormat: Text.PlainText
                    text: "Corvella " + SignInState.update_version + " is available."
                    font.family: "Segoe UI"
                    font.pixelSize: 11
                    color: "#242424"
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    BoxCell.horizontal_stretch: 0
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                LinkText {
                    id: download
                    objectName: "download_link"
                    verticalAlignment: Text.AlignVCenter
                    text: "Download"
                    BoxCell.horizontal_stretch: 0
                    onClicked: SignInState.download_update()
                }
                Item {
                    BoxCell.min_width: 0
                    BoxCell.preferred_width: 0
                    BoxCell.horizontal_stretch: 1
                }
            }
            Rectangle {
                y: update_notice.height - 1
                width: update_notice.width
                height: 1
                color: "#E0E0E0"
            }
        }

        Item {
            id: body
            objectName: "body"
            y: pane.body_y
            width: column.width
            height: pane.body_height

            // The tool that has the keys (reached by Tab, or kept as the pane resizes) is
            // scrolled into view, so what the keys do, and a layer it opens, is seen.
            RowsScroller {
                id: format_page
                objectName: "format_page"
                visible: pane.current_page === 0
                width: body.width
                height: body.height
                // As wide as the column, never scrolled sideways; at least as high as the page.
                contentWidth: format_page.width
                contentHeight: color_strip.height
                clip: true
                ColorStrip {
                    id: color_strip
                    objectName: "color_strip"
                    x: 0
                    y: 0
                    width: format_page.width
                    height: Math.max(format_page.height, isNaN(preferred_height)
                                     ? format_page.height : preferred_height)
                    selection_count: pane.selected_count
                    chart_selected: pane.selection_has_chart
                    onRun_tool: command => pane.run_tool_command(command)
                }
            }
            ScrollBars {
                objectName: "format_scroll_bars"
                visible: format_page.visible
                width: body.width
                height: body.height
                view: format_page
            }

            ChatView {
                id: chat_view
                objectName: "chat_view"
                visible: pane.current_page === 1
                // Under the welcome the chat takes no input and keeps no keyboard focus.
                enabled: !welcome_place.condition
                host: pane
                width: body.width
                height: body.height
                onCopy_message: index => pane.copy_message(index)
                onNew_chat: pane.new_chat()
                onToggle_line: index => pane.toggle_line(index)
                onOpen_file: path => pane.open_file(path)
                onOpen_link: address => pane.open_link(address)
                onNotice_action: index => pane.notice_action(index)
                onStop_answer: pane.stop_answer()
                onRemove_attachment: index => pane.remove_attachment(index)
                onOpen_attachments: pane.open_sheet(pane.attachment_rows, true)
                onOpen_list: rows => pane.open_sheet(rows, false)
                onOpen_history: pane.open_history()
            }

            Place {
                id: welcome_place
                objectName: "welcome"
                condition: pane.current_page === 1 && SignInState.needs_sign_in
                           && !ModelPickerState.picker_open
                width: body.width
                height: body.height
                sourceComponent: SignInPanel {}
            }

            Item {
                visible: pane.current_page === 1
                width: body.width
                height: body.height

                ChatHistoryPanel {
                    id: history
                    objectName: "chat_history"
                    visible: pane.history_shown
                    host: pane
                    width: body.width
                    height: body.height
                }
            }

            Place {
                id: check_place
                objectName: "check_page"
                condition: pane.current_page === 2
                width: body.width
                height: body.height
                sourceComponent: CheckPage {}
            }

            Place {
                id: drop_place
                objectName: "file_drop"
                condition: pane.file_drag_over
                width: body.width
                height: body.height
                sourceComponent: FileDropOverlay {}
            }

            // Over the whole window, though it lies in the body's order of places.
            Place {
                id: account_scrim_place
                objectName: "account_scrim"
                condition: SignInState.account_menu_open
                x: -body.x
                y: -body.y
                width: pane.width
                height: pane.height
                sourceComponent: PopoverScrim {
                    onDismissed: SignInState.account_menu_open = false
                }
            }

            Place {
                id: account_panel_place

                onItemChanged: pane.settle_focus()
                objectName: "account_panel"
                condition: SignInState.account_menu_open
                sourceComponent: AccountPanel {
                    body_width: body.width
                    // Down to 4 above the window's bottom, over the banner and status strip.
                    max_height: pane.height - pane.body_y - 8
                }
            }
        }

        Place {
            id: banner_place
            objectName: "notice_banner"
            condition: pane.notice_text !== ""
            y: pane.body_y + pane.body_height
            width: column.width
            height: pane.banner_height
            sourceComponent: NoticeBanner {
                text: pane.notice_text
            }
        }

        Rectangle {
            id: status_strip
            objectName: "status_strip"
            y: column.height - 28
            width: column.width
            height: 28
            color: "#FFFFFF"

            Rectangle {
                width: status_strip.width
                height: 1
                color: "#E0E0E0"
            }
            BoxRow {
                id: status_row
                objectName: "status_row"
                width: status_strip.width
                height: 28
                padding_left: 12
                padding_right: 12
                spacing: 8

                Item {
                    height: 28
                    BoxCell.min_width: 3
                    BoxCell.preferred_width: 3
                    BoxCell.max_width: 3
                    BoxCell.horizontal_stretch: 1
                    Rectangle {
                        objectName: "status_marker"
                        y: 8
                        width: 3
                        height: 12
                        radius: 1.5
                        color: pane.selected_count > 0 ? "#0F6B66" : "#D1D1D1"
                    }
                }
                Text {
                    objectName: "status_line"
                    textFormat: Text.PlainText
                    // Left-aligned whatever the direction of the names in it.
                    horizontalAlignment: Text.AlignLeft
                    height: 28
                    text: pane.status_text
                    font.family: "Segoe UI"
                    font.pixelSize: 11
                    color: pane.selected_count > 0 ? "#242424" : "#616161"
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    BoxCell.horizontal_stretch: 0
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
    }

    // ---- over the column, in painting order ----

    Place {
        id: strip_place
        objectName: "format_strip"
        condition: ColorTools.strip_shown
        x: pane.width - 74
        width: 74
        height: pane.height
        sourceComponent: FormatColorsColumn {}
    }

    Place {
        id: palette_scrim_place
        objectName: "palette_scrim"
        condition: ColorPopoverState.open
        width: pane.width
        height: pane.height
        sourceComponent: PopoverScrim {
            onDismissed: ColorPopoverState.open = false
        }
    }
    Place {
        id: palette_place
        // Once shown, its items are visible only after this handler: settle again then, so a
        // dialog's first field can take the focus.
        onShownChanged: {
            pane.settle_focus();
            if (shown)
                Qt.callLater(pane.settle_focus);
        }
        objectName: "palette"
        condition: ColorPopoverState.open
        // Kept made and hidden between openings: an opening is then only its layout and drawing.
        keep: true
        sourceComponent: FormatColorsPopover {
            host: pane
            max_height: pane.height
            x: pane.popup_x(ColorPopoverState.anchor_x, width)
            y: pane.popup_y(ColorPopoverState.anchor_y, ColorPopoverState.anchor_size, 2, height)
            onPicked: ColorPopoverState.open = false
        }
    }

    Place {
        id: tool_menu_scrim_place
        objectName: "tool_menu_scrim"
        condition: ToolMenuState.open
        width: pane.width
        height: pane.height
        sourceComponent: PopoverScrim {
            onDismissed: ToolMenuState.open = false
        }
    }
    Place {
        id: tool_menu_place
        // Once shown, its items are visible only after this handler: settle again then, so a
        // dialog's first field can take the focus.
        onShownChanged: {
            pane.settle_focus();
            if (shown)
                Qt.callLater(pane.settle_focus);
        }
        objectName: "tool_menu"
        condition: ToolMenuState.open
        keep: true
        prepare: pane.tool_menu_made
        sourceComponent: ToolMenuPopup {
            host: pane
            ahead: color_strip.tool_menus
            onChosen: command => {
                ToolMenuState.open = false;
                if (pane)
                    pane.run_tool_command(command);
            }
        }
    }

    Place {
        id: dialog_backdrop_place
        objectName: "dialog_backdrop"
        condition: ToolDialogState.open_dialog !== 0
        width: pane.width
        height: pane.height
        sourceComponent: PopoverScrim {
            onDismissed: ToolDialogState.open_dialog = 0
        }
    }
    Place {
        id: matrix_place
        onItemChanged: pane.settle_focus()
        objectName: "matrix_dialog"
        condition: ToolDialogState.open_dialog === 1
        sourceComponent: MatrixDialog {
            below_y: ToolDialogState.anchor_y + ToolDialogState.anchor_size + 2
            width: Math.min(pane.width - 8, 340)
            x: pane.popup_x(ToolDialogState.anchor_x, width)
            y: pane.popup_y(ToolDialogState.anchor_y, ToolDialogState.anchor_size, 2, preferred_height)
            max_height: pane.height
            onCancel: pane.dialog_cancel()
            onApply: command => pane.dialog_apply(command)
        }
    }
    Place {
        id: slice_place
        onItemChanged: pane.settle_focus()
        objectName: "slice_dialog"
        condition: ToolDialogState.open_dialog === 2
        sourceComponent: SliceMultiplyDialog {
            below_y: ToolDialogState.anchor_y + ToolDialogState.anchor_size + 2
            width: Math.min(pane.width - 8, 340)
            x: pane.popup_x(ToolDialogState.anchor_x, width)
            y: pane.popup_y(ToolDialogState.anchor_y, ToolDialogState.anchor_size, 2, preferred_height)
            max_height: pane.height
            onCancel: pane.dialog_cancel()
            onApply: command => pane.dialog_apply(command)
        }
    }
    Place {
        id: margins_place
        onItemChanged: pane.settle_focus()
        objectName: "margins_dialog"
        condition: ToolDialogState.open_dialog === 4
        sourceComponent: TextMarginsDialog {
            below_y: ToolDialogState.anchor_y + ToolDialogState.anchor_size + 2
            width: Math.min(pane.width - 8, 330)
            x: pane.popup_x(ToolDialogState.anchor_x, width)
            y: pane.popup_y(ToolDialogState.anchor_y, ToolDialogState.anchor_size, 2, preferred_height)
            max_height: pane.height
            onCancel: pane.dialog_cancel()
            onApply: command => pane.dialog_apply(command)
        }
        // A value the user sets from now on wins over the program's answer.
        onLoaded: {
            ToolDialogState.dialog_typed = false;
            ToolDialogState.load_dialog_values("margins");
        }
    }
    Place {
        id: chain_place
        onItemChanged: pane.settle_focus()
        objectName: "chain_dialog"
        condition: ToolDialogState.open_dialog === 5
        sourceComponent: ProcessChainDialog {
            below_y: ToolDialogState.anchor_y + ToolDialogState.anchor_size + 2
            width: Math.min(pane.width - 8, 330)
            x: pane.popup_x(ToolDialogState.anchor_x, width)
            y: pane.popup_y(ToolDialogState.anchor_y, ToolDialogState.anchor_size, 2, preferred_height)
            max_height: pane.height
            onCancel: pane.dialog_cancel()
            onApply: command => pane.dialog_apply(command)
        }
        // A value the user sets from now on wins over the program's answer.
        onLoaded: {
            ToolDialogState.dialog_typed = false;
            ToolDialogState.load_dialog_values("chain");
        }
    }
    Place {
        id: circle_place
        // Once shown, its items are visible only after this handler: settle again then, so a
        // dialog's first field can take the focus.
        onShownChanged: {
            pane.settle_focus();
            if (shown)
                Qt.callLater(pane.settle_focus);
        }
        objectName: "circle_dialog"
        condition: ToolDialogState.open_dialog === 3
        keep: true
        prepare: pane.format_dialogs_made
        sourceComponent: CircleDialog {
            below_y: ToolDialogState.anchor_y + ToolDialogState.anchor_size + 2
            width: Math.min(pane.width - 8, 340)
            x: pane.popup_x(ToolDialogState.anchor_x, width)
            y: pane.popup_y(ToolDialogState.anchor_y, ToolDialogState.anchor_size, 2, preferred_height)
            max_height: pane.height
            onCancel: pane.dialog_cancel()
            onApply: command => pane.dialog_apply(command)
        }
        // The dialog asks for its fit and previews itself.
    }

    SideSheet {
        id: sheet
        objectName: "side_sheet"
        visible: pane.sheet_shown
        rows: pane.sheet_rows
        width: pane.width
        height: pane.height
        show_remove_all: pane.show_remove_all
        onRemove_all: pane.remove_all()
        onClose: pane.close_sheet()
        onOpen_file: path => pane.open_file(path)
        onRemove_file: index => pane.remove_attachment(index)
    }

    Place {
        id: hint_place
        objectName: "hint_card"
        condition: HintState.expanded
        sourceComponent: HintCard {
            host: pane
        }
    }
}
