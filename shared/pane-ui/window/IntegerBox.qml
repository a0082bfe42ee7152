// A boxed one-line whole-number input, 44 × 26: typed digits set `value`, held between the
// bounds; Up and Down step it by 1. A keystroke that makes no whole number of the text (a point,
// a letter, a sign the range has no room for) is refused: the box flashes, its border stays red
// while the text is no whole number, and `value` stays as it was, so "3.7" never becomes 37 nor
// "1e999" 1999. The text follows `value` except while the user is typing in it (typed since the
// box took the focus, and focused still); an arrow key or `set_text` rewrites it too. A text the
// value rewrites keeps a whole selection whole, so a number typed next replaces it rather than
// joining it. `set_text` reads any number (rounded, halves away from zero). A cleared box leaves
// `value` as it was.
import QtQuick
import Corvella.Pane

Rectangle {
    id: box

    property int value: 0
    property int minimum: 0
    property int maximum: 200
    readonly property alias text: input.text
    // Whether the typed text is no whole number, and how many keystrokes were refused.
    readonly property bool refused: input.typed_refused
    property int refusals: 0
    // Whether the user has typed since the box took the focus, and has it still.
    readonly property bool typing: input.activeFocus && input.typed_since_focus

    // The whole number a text reads as, or NaN for one that is not a number (empty, "-", "1e").
    function parsed(text) {
        if (!/^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/.test(text))
            return NaN;
        const number = Number(text);
        const rounded = Math.sign(number) * Math.round(Math.abs(number));
        // Saturates at the range of a 32-bit int.
        return Math.max(-2147483648, Math.min(2147483647, rounded));
    }

    function edited(text) {
        const number = parsed(text);
        if (isNaN(number))
            return;
        value = Math.max(minimum, Math.min(maximum, number));
    }

    // Selects the text between two byte offsets of its UTF-8 form.
    function select_range(start, end) {
        input.select(TextPositions.forward_position(input.text, start),
                     TextPositions.forward_position(input.text, end));
    }

    // Shows `text` for a new value: a text selected whole stays selected whole.
    function show_value(text) {
        if (input.text === text)
            return;
        const whole = input.text.length > 0 && input.selectionStart === 0
                      && input.selectionEnd === input.text.length;
        input.text = text;
        input.typed_refused = false;
        if (whole)
            input.selectAll();
    }

    // Replaces the text and treats it as typed.
    function set_text(text) {
        input.text = text;
        input.typed_refused = false;
        edited(text);
    }

    // Whether a typed text may stand: digits only, after a minus when the range goes below 0.
    function typed_whole(text) {
        return (minimum < 0 ? /^-?[0-9]*$/ : /^[0-9]*$/).test(text);
    }

    onValueChanged: {
        if (!typing)
            show_value(String(value));
    }

    width: 44
    height: 26
    color: "#FFFFFF"
    border.width: 1
    border.color: refused ? "#C50F1F" : "#D1D1D1"

    SequentialAnimation {
        id: flash
        ColorAnimation {
            target: box
            property: "color"
            to: "#FDE7E9"
            duration: 80
        }
        ColorAnimation {
            target: box
            property: "color"
            to: "#FFFFFF"
            duration: 220
        }
    }
    radius: 4
    BoxCell.min_width: 44
    BoxCell.max_width: 44
    BoxCell.min_height: 26
    BoxCell.max_height: 26

    Rectangle {
        id: focus_line
        objectName: "focus_line"
        x: 1
        width: box.width - 2
        y: input.activeFocus ? 23 : 24
        height: input.activeFocus ? 2 : 1
        color: input.activeFocus ? "#0F6B66" : "#767676"
    }

    TextInput {
        id: input
        objectName: "input"
        x: 6
        y: 0
        width: box.width - 12
        height: 26
        font.family: "Segoe UI"
        font.pixelSize: 12
        color: "#242424"
        horizontalAlignment: TextInput.AlignRight
        verticalAlignment: TextInput.AlignVCenter
        selectByMouse: true
        activeFocusOnTab: true
        inputMethodHints: Qt.ImhDigitsOnly
        Accessible.role: Accessible.EditableText
        Accessible.name: text

        property bool typed_refused: false
        property bool typed_since_focus: false

        Component.onCompleted: text = String(box.value)
        onActiveFocusChanged: {
            if (activeFocus)
                typed_since_focus = false;
        }
        // What the user typed stays as typed while the box has the focus; only a whole number
        // sets `value`.
        onTextEdited: {
            // A pasted line break is a space here.
            TypedKeys.keep_one_line(input);
            typed_since_focus = true;
            const whole = box.typed_whole(input.text);
            if (!whole) {
                box.refusals += 1;
                flash.restart();
            }
            input.typed_refused = !whole;
            if (whole)
                box.edited(input.text);
        }
        Keys.onPressed: event => {
            if (event.key === Qt.Key_Up) {
                box.value = Math.min(box.value + 1, box.maximum);
                input.text = String(box.value);
                input.typed_refused = false;
                event.accepted = true;
            } else if (event.key === Qt.Key_Down) {
                box.value = Math.max(box.value - 1, box.minimum);
                input.text = String(box.value);
                input.typed_refused = false;
                event.accepted = true;
            }
        }
    }
}
