// The chart data sheet: the chart's categories (rows) and series (columns) as a grid of cells
// with the series' colour bars above, the current cell's frame and editor, and a bar with
// "+  Category", "+  Series", the status line and "Open in Excel". It keeps only the view: the
// current cell, the selection and the open editor. Every change of the data is a callback; the
// program answers by setting `rows` (and, after some changes, the cell positions) again.
import QtQuick
import Corvella.Pane

Rectangle {
    id: sheet

    readonly property string title: "Chart data"
    readonly property string default_font_family: "Segoe UI"
    readonly property int default_font_size: 13

    property var rows: []
    property var series_colors: []
    property string hint: ""
    property string message: ""
    property int active_row: 1
    property int active_col: 1
    property int anchor_row: 1
    property int anchor_col: 1
    // The bar: its row of buttons and, above them, a message (a refusal naming the range in its
    // way) wrapped across the sheet's width whole, however narrow the sheet.
    readonly property real bar_height: 40 + (message.length > 0 ? message_line.implicitHeight + 6 : 0)

    property bool editing: false
    // The cell's text as the edit began: what Ctrl+Z in the editor gives back.
    property string edit_original: ""
    property int tab_start_col: -1
    readonly property int row_count: rows ? rows.length : 0
    readonly property int column_count: row_count > 0 ? rows[0].length : 0
    readonly property int sel_top: Math.min(active_row, anchor_row)
    readonly property int sel_bottom: Math.max(active_row, anchor_row)
    readonly property int sel_left: Math.min(active_col, anchor_col)
    readonly property int sel_right: Math.max(active_col, anchor_col)
    readonly property real grid_width: Math.max(hint.length > 0 ? 400 : 320,
                                                96 + 80 * Math.max(column_count - 1, 0) + 1)
    readonly property real grid_height: 26 * row_count + 5
    readonly property bool active_first_column: Math.abs(active_col) < 0.000001
    readonly property real editor_x: active_first_column ? -1 : 96 + 80 * (active_col - 1) - 1
    readonly property real editor_y: 4 + 26 * active_row - 1
    readonly property real editor_width: active_first_column ? 97 : 81
    readonly property string status_text: message.length > 0 ? message : hint
    readonly property string editor_text: editor.text

    signal add_category()
    signal add_series()
    signal cell_edited(int row, int column, string text)
    signal clear_cells(int top, int left, int bottom, int right)
    signal copy_cells(int top, int left, int bottom, int right)
    signal paste_cells(int top, int left, int bottom, int right)
    signal undo()
    signal redo()
    signal open_in_excel_requested()
    signal close_requested()

    color: "#FFFFFF"

    function clamped(value, upper) {
        const v = Math.fround(value);
        const top = Math.fround(upper);
        if (top < 0)
            return 0;
        return Math.trunc(Math.max(0, Math.min(v, top)));
    }

    function go_to_cell(row, column, extend) {
        active_row = clamped(row, row_count - 1);
        active_col = clamped(column, column_count - 1);
        if (!extend) {
            anchor_row = active_row;
            anchor_col = active_col;
        }
    }

    function cell_text(row, column) {
        if (row < 0 || row >= row_count)
            return "";
        const cells = rows[row];
        return column >= 0 && column < cells.length ? cells[column] : "";
    }

    function begin_edit(text) {
        anchor_row = active_row;
        anchor_col = active_col;
        edit_original = cell_text(active_row, active_col);
        editor.text = text;
        editing = true;
        editor.forceActiveFocus();
        editor.select(editor.length, editor.length);
    }

    function end_edit(commit) {
        if (editing) {
            editing = false;
            if (commit)
                sheet.cell_edited(active_row, active_col, editor.text);
        }
        grid.forceActiveFocus();
    }

    // Tab goes on along the row, past its last cell to the next row's first (Shift+Tab before
    // its first cell to the row above's last); past the grid's last cell it leaves the grid for
    // the bar's first button, and Shift+Tab before the first cell for its last one.
    function tab_move(backwards) {
        const at_end = backwards ? active_row === 0 && active_col === 0
                                 : active_row === row_count - 1 && active_col === column_count - 1;
        if (at_end) {
            leave_grid(backwards);
            return;
        }
        const wraps = backwards ? active_col === 0 : active_col === column_count - 1;
        if (wraps) {
            tab_start_col = -1;
            go_to_cell(backwards ? active_row - 1 : active_row + 1,
                       backwards ? column_count - 1 : 0, false);
            return;
        }
        if (tab_start_col < 0)
            tab_start_col = active_col;
        go_to_cell(active_row, backwards ? active_col - 1 : active_col + 1, false);
    }

    // The keys from the grid to the bar: its first button going on, its last going back.
    function leave_grid(backwards) {
        tab_start_col = -1;
        (backwards ? excel_button : add_category_button).forceActiveFocus(
            backwards ? Qt.BacktabFocusReason : Qt.TabFocusReason);
    }

    function return_move(upwards) {
        const column = tab_start_col >= 0 ? tab_start_col : active_col;
        tab_start_col = -1;
        go_to_cell(upwards ? active_row - 1 : active_row + 1, column, false);
    }

    function row_at(y) {
        if (row_count === 0)
            return 0;
        return clamped(Math.floor((y - 4) / 26), row_count - 1);
    }

    function col_at(x) {
        if (x < 96)
            return 0;
        return clamped(Math.floor((x - 96) / 80) + 1, column_count - 1);
    }

    function fire_range(which) {
        which(sel_top, sel_left, sel_bottom, sel_right);
    }

    // One grapheme cluster: a single character, a surrogate pair, or a base with combining marks.
    function one_grapheme(text) {
        if (text.length === 0)
            return false;
        const code = text.codePointAt(0);
        if (code < 0x20 || code === 0x7F)
            return false;
        const first = code > 0xFFFF ? 2 : 1;
        for (let i = first; i < text.length; ++i) {
            const c = text.charCodeAt(i);
            const combining = (c >= 0x0300 && c <= 0x036F) || (c >= 0xFE00 && c <= 0xFE0F)
                              || c === 0x200D || (c >= 0xDC00 && c <= 0xDFFF);
            if (!combining)
                return false;
        }
        return true;
    }

    function letter(event) {
        if (event.key >= Qt.Key_A && event.key <= Qt.Key_Z)
            return String.fromCharCode(event.key - Qt.Key_A + 97);
        return event.text.toLowerCase();
    }

    // The grid area's keys: those the editor did not consume (every key with no editor open).
    function grid_key(event) {
        const shift = (event.modifiers & Qt.ShiftModifier) !== 0;
        // Ctrl alone makes a shortcut; Ctrl with Alt is AltGr, whose characters are typed.
        const typed = TypedKeys.types_text(event.modifiers);
        if ((event.modifiers & Qt.ControlModifier) !== 0 && !typed) {
            const l = letter(event);
            if (event.key === Qt.Key_Home) {
                tab_start_col = -1;
                go_to_cell(0, 0, shift);
            } else if (event.key === Qt.Key_End) {
                tab_start_col = -1;
                go_to_cell(row_count - 1, column_count - 1, shift);
            } else if (l === "c") {
                fire_range(sheet.copy_cells);
            } else if (l === "v") {
                fire_range(sheet.paste_cells);
            } else if (l === "x") {
                fire_range(sheet.copy_cells);
                fire_range(sheet.clear_cells);
            } else if (l === "z" && !shift) {
                sheet.undo();
            } else if (l === "y" || l === "z") {
                sheet.redo();
            } else if (event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab) {
                leave_grid(shift || event.key === Qt.Key_Backtab);
            } else if (l === "a") {
                anchor_row = 0;
                anchor_col = 0;
                active_row = Math.max(row_count - 1, 0);
                active_col = Math.max(column_count - 1, 0);
            } else {
                return false;
            }
            return true;
        }
        switch (event.key) {
        case Qt.Key_Up:
            tab_start_col = -1;
            go_to_cell(active_row - 1, active_col, shift);
            return true;
        case Qt.Key_Down:
            tab_start_col = -1;
            go_to_cell(active_row + 1, active_col, shift);
            return true;
        case Qt.Key_Left:
            tab_start_col = -1;
            go_to_cell(active_row, active_col - 1, shift);
            return true;
        case Qt.Key_Right:
            tab_start_col = -1;
            go_to_cell(active_row, active_col + 1, shift);
            return true;
        case Qt.Key_Return:
        case Qt.Key_Enter:
            return_move(shift);
            return true;
        case Qt.Key_Tab:
            tab_move(shift);
            return true;
        case Qt.Key_Backtab:
            tab_move(true);
            return true;
        case Qt.Key_Home:
            tab_start_col = -1;
            go_to_cell(active_row, 0, shift);
            return true;
        case Qt.Key_End:
            tab_start_col = -1;
            go_to_cell(active_row, column_count - 1, shift);
            return true;
        case Qt.Key_Delete:
        case Qt.Key_Backspace:
            fire_range(sheet.clear_cells);
            return true;
        case Qt.Key_F2:
            begin_edit(cell_text(active_row, active_col));
            return true;
        case Qt.Key_Escape:
            sheet.close_requested();
            return true;
        case Qt.Key_Shift:
        case Qt.Key_Control:
        case Qt.Key_Alt:
            return false;
        }
        // Alt alone opens menus: its letters are not typed.
        if ((event.modifiers & Qt.AltModifier) !== 0 && (event.modifiers & Qt.ControlModifier) === 0)
            return false;
        if (one_grapheme(event.text)) {
            begin_edit(event.text);
            return true;
        }
        return false;
    }

    // Keys while the editor is open, seen before the editor sees them.
    function editor_key(event) {
        if (!editing)
            return false;
        const shift = (event.modifiers & Qt.ShiftModifier) !== 0;
        // Ctrl+Z undoes the whole edit, the typed character that opened the editor with it:
        // the editor shows the cell's text again, and that is what a commit then writes.
        if ((event.modifiers & Qt.ControlModifier) !== 0 && !TypedKeys.types_text(event.modifiers)
                && !shift && letter(event) === "z") {
            editor.text = edit_original;
            editor.select(editor.length, editor.length);
            return true;
        }
        switch (event.key) {
        case Qt.Key_Escape:
            end_edit(false);
            return true;
        case Qt.Key_Tab:
        case Qt.Key_Backtab:
            end_edit(true);
            tab_move(shift || event.key === Qt.Key_Backtab);
            return true;
        case Qt.Key_Return:
        case Qt.Key_Enter:
            end_edit(true);
            return_move(shift);
            return true;
        case Qt.Key_Down:
        case Qt.Key_Up:
            end_edit(true);
            tab_start_col = -1;
            go_to_cell(event.key === Qt.Key_Down ? active_row + 1 : active_row - 1, active_col,
                       false);
            return true;
        }
        return false;
    }

    Column {
        anchors.fill: parent
        spacing: 0

        Flickable {
            id: viewport
            objectName: "sheet_viewport"
            width: sheet.width
            height: Math.max(sheet.height - sheet.bar_height, 0)
            contentWidth: sheet.grid_width
            contentHeight: sheet.grid_height
            clip: true
            interactive: true
            boundsBehavior: Flickable.StopAtBounds

            FocusScope {
                id: grid
                objectName: "sheet_grid"
                x: 0
                y: 0
                width: sheet.grid_width
                height: sheet.grid_height
                focus: true
                enabled: true
                // The bar's buttons go on to the grid by Tab, at the cell it had.
                activeFocusOnTab: true
                Keys.onPressed: event => {
                    event.accepted = sheet.grid_key(event);
                }

                Repeater {
                    model: sheet.rows
                    DataSheetRow {
                        required property int index
                        required property var modelData
                        row: index
                        cells: modelData
                        grid_width: sheet.grid_width
                        sel_top: sheet.sel_top
                        sel_bottom: sheet.sel_bottom
                        sel_left: sheet.sel_left
                        sel_right: sheet.sel_right
                        active_row: sheet.active_row
                        active_col: sheet.active_col
                    }
                }
                MouseArea {
                    objectName: "sheet_pointer_area"
                    x: 0
                    y: 0
                    width: sheet.grid_width
                    height: sheet.grid_height
                    enabled: true
                    acceptedButtons: Qt.LeftButton
                    onPressed: mouse => {
                        sheet.end_edit(true);
                        sheet.tab_start_col = -1;
                        sheet.go_to_cell(sheet.row_at(mouse.y), sheet.col_at(mouse.x),
                                         (mouse.modifiers & Qt.ShiftModifier) !== 0);
                    }
                    onPositionChanged: mouse => {
                        if (pressed && !sheet.editing)
                            sheet.go_to_cell(sheet.row_at(mouse.y), sheet.col_at(mouse.x), true);
                    }
                    onDoubleClicked: mouse => {
                        sheet.tab_start_col = -1;
                        sheet.go_to_cell(sheet.row_at(mouse.y), sheet.col_at(mouse.x), false);
                        sheet.begin_edit(sheet.cell_text(sheet.active_row, sheet.active_col));
                    }
                }
                Repeater {
                    model: sheet.series_colors
                    Rectangle {
                        required property int index
                        required property color modelData
                        objectName: "series_bar"
                        x: 96 + 80 * index + 1
                        y: 0
                        width: 77
                        height: 3
                        radius: 1
                        border.width: 0
                        border.color: "transparent"
                        color: modelData
                    }
                }
                Loader {
                    active: sheet.sel_top !== sheet.sel_bottom || sheet.sel_left !== sheet.sel_right
                    sourceComponent: Rectangle {
                        objectName: "selection_frame"
                        readonly property real first_x: Math.abs(sheet.sel_left) < 0.000001
                                                        ? 0 : 96 + 80 * (sheet.sel_left - 1)
                        readonly property real last_x: Math.abs(sheet.sel_right) < 0.000001
                                                       ? 0 : 96 + 80 * (sheet.sel_right - 1)
                        readonly property real last_w: Math.abs(sheet.sel_right) < 0.000001
                                                       ? 96 : 80
                        x: first_x - 1
                        y: 4 + 26 * sheet.sel_top - 1
                        width: last_x + last_w - first_x + 1
                        height: 26 * (sheet.sel_bottom - sheet.sel_top + 1) + 1
                        color: "transparent"
                        border.width: 1
                        border.color: "#0F6B66"
                        radius: 0
                    }
                }
                // The current cell's frame is the grid's ring: 2 px teal while the grid has the
                // keys (a Tab stop), a grey hairline while they are on the bar or elsewhere.
                Rectangle {
                    objectName: "editor_frame"
                    x: sheet.editor_x
                    y: sheet.editor_y
                    width: sheet.editor_width
                    height: 27
                    border.width: grid.activeFocus ? 2 : 1
                    border.color: grid.activeFocus ? "#0F6B66" : "#8A8A8A"
                    radius: 0
                    color: sheet.editing ? "#FFFFFF" : "transparent"

                    TextInput {
                        id: editor
                        objectName: "cell_editor"
                        x: 8
                        y: 0
                        width: sheet.editor_width - 16
                        height: 27
                        visible: sheet.editing
                        enabled: sheet.editing
                        readOnly: false
                        clip: true
                        color: "#242424"
                        font.family: "Segoe UI"
                        font.pixelSize: 13
                        selectionColor: "#E8F3F2"
                        selectedTextColor: "#0F6B66"
                        verticalAlignment: TextInput.AlignVCenter
                        horizontalAlignment: sheet.active_row === 0 || sheet.active_first_column
                                             ? TextInput.AlignLeft : TextInput.AlignRight
                        Keys.priority: Keys.BeforeItem
                        Keys.onPressed: event => {
                            event.accepted = sheet.editor_key(event);
                        }
                        Accessible.role: Accessible.EditableText
                    }
                }
            }
        }

        Item {
            width: sheet.width
            height: sheet.bar_height

            Text {
                id: message_line
                objectName: "status_message"
                x: 6
                y: 6
                width: Math.max(parent.width - 12, 0)
                visible: sheet.message.length > 0
                text: sheet.message
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: "#767676"
                font.pixelSize: 12
                Accessible.role: Accessible.StaticText
                Accessible.name: sheet.message
            }

            Row {
                x: 6
                y: parent.height - height
                width: parent.width - 12
                height: 40
                spacing: 2

                SheetButton {
                    id: add_category_button
                    objectName: "add_category_button"
                    text: "+  Category"
                    onClicked: {
                        sheet.end_edit(true);
                        sheet.add_category();
                    }
                }
                SheetButton {
                    id: add_series_button
                    objectName: "add_series_button"
                    text: "+  Series"
                    onClicked: {
                        sheet.end_edit(true);
                        sheet.add_series();
                    }
                }
                Text {
                    objectName: "status_line"
                    width: Math.max(parent.width - add_category_button.width
                                    - add_series_button.width - excel_button.width - 6, 0)
                    height: 40
                    // (A message stands whole above the buttons: here the hint alone.)
                    text: sheet.message.length > 0 ? "" : sheet.status_text
                    textFormat: Text.PlainText
                    color: "#767676"
                    font.pixelSize: 12
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignRight
                    verticalAlignment: Text.AlignVCenter
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                SheetButton {
                    id: excel_button
                    objectName: "open_in_excel_button"
                    text: "Open in Excel"
                    onClicked: {
                        sheet.end_edit(true);
                        sheet.open_in_excel_requested();
                    }
                }
            }
        }
    }
}
