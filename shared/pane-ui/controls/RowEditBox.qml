// The box in which a value is typed straight into a menu row. Every change of its text goes to
// `text_edited` whole; the program decides what it means. It takes the keyboard focus when it is
// made and again, with the entry's current value, at every later change of `edit_request`.
import QtQuick
import Corvella.Pane

Rectangle {
    id: box

    property menuEntry entry
    property real row_width: 240
    property int edit_request: 0
    // The copy whose changes reload the box; its first value is not a change.
    property int watched_request: edit_request
    property bool following: true

    signal text_edited(string text)

    x: row_width - 108
    y: 4
    width: 96
    height: 22
    color: "#FFFFFF"
    radius: 3
    border.width: 1.5
    border.color: entry.value_error ? "#C50F1F" : "#0F6B66"

    // Selection from byte offsets (the program's positions): the start becomes the anchor and the
    // end the cursor, each moved on to a character boundary and kept within the text.
    function select_range(start, end) {
        const anchor = TextPositions.forward_position(input.text, start);
        const cursor = TextPositions.forward_position(input.text, end);
        input.select(anchor, cursor);
    }

    // Replaces the text and reports it as an edit.
    function set_text(text) {
        stop_following();
        input.text = text;
        box.text_edited(input.text);
    }

    function stop_following() {
        if (!following)
            return;
        following = false;
        input.text = input.text;  // the input keeps its own text from now on
    }

    // The caret goes after the last character, whatever the length of the text.
    function caret_to_end() {
        input.forceActiveFocus();
        input.select(input.length, input.length);
    }

    onWatched_requestChanged: {
        stop_following();
        input.text = entry.value_text;
        caret_to_end();
    }

    TextInput {
        id: input
        objectName: "input"
        x: 6
        y: 0
        width: 84
        height: 22
        text: box.entry.value_text
        font.pixelSize: 12
        color: "#242424"
        selectedTextColor: PaneTheme.background_brush
        selectionColor: "#E8F3F2"
        verticalAlignment: TextInput.AlignVCenter
        enabled: true
        readOnly: false
        clip: true
        Accessible.role: Accessible.EditableText
        Accessible.name: text
        Accessible.editable: true
        onTextEdited: {
            // A pasted line break is a space here.
            TypedKeys.keep_one_line(input);
            box.stop_following();
            box.text_edited(text);
        }
    }

    Component.onCompleted: caret_to_end()
}
