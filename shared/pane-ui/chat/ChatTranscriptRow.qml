// One row of the chat transcript: an invisible stack of what its record is (the summary divider,
// a notice, a message, a tool or thinking line), top to bottom with no gap. The flags choose;
// a record carrying several kinds shows each of them in that order. A part exists only while its
// flag holds, so a transcript holds one part per row. The row never writes its record: its
// actions go out with its index and the program answers with a new record.
import QtQuick
import Corvella.Pane

Item {
    id: transcript_row

    property var row: null
    required property int index
    // The row's index among the chat's messages, which its actions name (the index unless the
    // view shows a slice of them).
    property int row_index: index
    property real row_width: 0
    // The first row of the running turn (-1: none); rows before it have settled.
    property int first_streaming_row: -1
    // Whether the row's parts are drawn: the chat view draws only the rows in and near its area.
    // A hidden row leaves the frame with its parts, which a long transcript would otherwise walk
    // whole, and keeps its height (the parts hide with the row: hiding each of them as well only
    // gave the renderer more nodes to dim on every change). An answer's blocks are many items and
    // much text to lay out, so an answer that has not come near yet is not even made: its row has
    // an estimated height until then (a transcript opened whole then builds only what is near its
    // end).
    property bool drawn: true
    // The message makes its copy button before the pointer comes (the keyboard's Tab is used).
    property bool copy_wanted: false
    // The range of the row (in its own coordinates) around the view's area: its answer keeps the
    // blocks there and lets go of the others (ChatMessage.shown_top).
    property real shown_top: -Infinity
    property real shown_bottom: Infinity
    // Every message is made only once it comes near, the user's as well as the answers: a saved
    // chat of 5,000 messages made its 2,500 questions whole on opening. A user's message without
    // files stands at its measured height until then (ChatRecords.estimated_row_height).
    readonly property bool made_later: kinds % 16 >= 8
    // Once made, an answer keeps its blocks (hidden while out of sight) until the view releases
    // them far away (`release`): a view that moves back and forth, as one following a streamed
    // answer does, would otherwise build them again, and a long chat scrolled through whole would
    // hold every answer.
    property bool was_drawn: false
    onDrawnChanged: {
        if (drawn)
            was_drawn = true;
    }
    readonly property bool parts_made: drawn || was_drawn || !made_later
    // The height the made blocks had when they were released, kept in place of the estimate
    // while the width holds (0: none).
    property real held_height: 0
    // Whether the chat view counts the row among those that keep their blocks.
    property bool kept: false
    onRow_widthChanged: held_height = 0
    // Lets go of a made answer's blocks, keeping its height; a row that is drawn or has no
    // blocks to make keeps everything.
    function release() {
        kept = false;
        if (drawn || !was_drawn || !made_later)
            return;
        held_height = height;
        was_drawn = false;
    }

    // The message's parts grew by `delta` above all it showed (a long saved answer's staging).
    signal grew_above(real delta)
    signal notice_action(int index)
    signal toggle_line(int index)
    signal copy_message(int index)
    signal open_file(string path)
    signal open_link(string target)
    signal show_all_files(var files)

    // What the record shows, read in C++ in one call (ChatRecords.row_kinds): the sum of 1 the
    // divider, 2 a notice, 4 a line, 8 a message and 16 parts. Each flag is tested with `%`:
    // the ahead-of-time compiler takes no bitwise operator, and a binding with one would run in
    // the script interpreter.
    readonly property int kinds: ChatRecords.row_kinds(row)
    readonly property bool is_divider: kinds % 2 >= 1
    readonly property bool is_notice: kinds % 4 >= 2
    readonly property bool is_line: kinds % 8 >= 4
    readonly property bool is_message: kinds % 16 >= 8
    readonly property bool settled: first_streaming_row < 0 || first_streaming_row > row_index

    readonly property real divider_height: divider.item ? 30 : 0
    // The notice's height holds its card and the 6 px under it.
    // Read as items, so that the bindings are compiled ahead of time.
    readonly property real notice_height: notice.item ? (notice.item as Item).height : 0
    readonly property real message_height: message.item ? (message.item as Item).height : 0
    readonly property real line_height: line.item ? (line.item as Item).height : 0

    readonly property real parts_height: divider_height + notice_height + message_height
                                         + line_height
    // A rough height for an answer not made yet: its text at about 7 px a character. A made
    // row does not read its text: a streamed answer's whole text, copied into the script engine
    // for every piece, would have the engine collect its garbage every few pieces.
    readonly property real estimated_height: parts_made || held_height > 0
                                             ? 0 : ChatRecords.estimated_row_height(row, row_width)

    width: row_width
    height: parts_made ? parts_height : held_height > 0 ? held_height : estimated_height
    // A row that is not drawn leaves the frame whole, not only its parts: a transcript of
    // thousands of rows would otherwise be walked row by row on every frame it moves.
    visible: drawn

    // Each part's loader is hidden while it holds nothing: a visible item is a node of the scene,
    // visited whenever the view moves, and a row holds one part of its four.
    Loader {
        id: divider
        objectName: "divider_part"
        active: transcript_row.is_divider
        visible: active
        // The divider and the notice stand at their `row_y` themselves. Each part takes the
        // row's width itself, and its loader takes the part's size.
        sourceComponent: ChatDividerRow {
            row: transcript_row.row
            row_width: transcript_row.row_width
            row_y: 0
        }
    }

    Loader {
        id: notice
        objectName: "notice_part"
        active: transcript_row.is_notice
        visible: active
        sourceComponent: ChatNoticeRow {
            row: transcript_row.row
            row_width: transcript_row.row_width
            row_y: transcript_row.divider_height
            onAction_clicked: transcript_row.notice_action(transcript_row.row_index)
        }
    }

    Loader {
        id: message
        objectName: "message_part"
        active: transcript_row.is_message && transcript_row.parts_made
        visible: active
        y: transcript_row.divider_height + transcript_row.notice_height
        sourceComponent: ChatMessage {
            row: transcript_row.row
            row_width: transcript_row.row_width
            actions_enabled: transcript_row.settled
            copy_wanted: transcript_row.copy_wanted
            // Only an answer with blocks, or a user's text long enough to be drawn in bands
            // (kinds 256), lets go of some: a message without (most users') keeps the whole
            // range, so the view's moves do not reach it. Read from `kinds`, not `made_later`: a
            // line that turns into an answer makes its message as `is_message` hears of the new
            // kinds, maybe before `made_later` does, and the message places its groups as it is
            // made; the whole range then would make a long answer whole.
            shown_top: transcript_row.kinds % 32 >= 24 || transcript_row.kinds >= 256
                       ? transcript_row.shown_top - transcript_row.divider_height
                         - transcript_row.notice_height
                       : -Infinity
            shown_bottom: transcript_row.kinds % 32 >= 24 || transcript_row.kinds >= 256
                          ? transcript_row.shown_bottom - transcript_row.divider_height
                            - transcript_row.notice_height
                          : Infinity
            onGrew_above: delta => transcript_row.grew_above(delta)
            onCopy_requested: transcript_row.copy_message(transcript_row.row_index)
            onFile_clicked: path => transcript_row.open_file(path)
            onLink_clicked: target => transcript_row.open_link(target)
            onShow_all_files: files => transcript_row.show_all_files(files)
        }
    }

    Loader {
        id: line
        objectName: "line_part"
        active: transcript_row.is_line
        visible: active
        y: transcript_row.divider_height + transcript_row.notice_height
           + transcript_row.message_height
        sourceComponent: ToolCallView {
            row: transcript_row.row
            row_width: transcript_row.row_width
            onHeader_clicked: transcript_row.toggle_line(transcript_row.row_index)
        }
    }
}
