// A boxed one-line whole-number input, 44 × 26: only digits can be typed, a typed number sets
// `value` rounded (halves away from zero) and held between the bounds, Up and Down step it by 1.
// The text follows `value` until the user types; then it stays as typed until an arrow key or
// `set_text` rewrites it. A text that is not a number (cleared, say) leaves `value` as it was.
import QtQuick
import Corvella.Pane

Rectangle {
    id: box

    property int value: 0
    property int minimum: 0
    property int maximum: 200
    readonly property alias text: input.text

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

    // Replaces the text and treats it as typed.
    function set_text(text) {
        input.text = text;
        edited(text);
    }

    width: 44
    height: 26
    color: "#FFFFFF"
    border.width: 1
    border.color: "#D1D1D1"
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
        text: String(box.value)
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

        // Typing or pasting keeps only the digits: a sign, a point or letters never get in. A
        // minus sign already shown for a negative value (stepped down to it) survives typing.
        onTextEdited: {
            const signed = box.value < 0 && input.text.startsWith("-");
            const digits = (signed ? "-" : "") + input.text.replace(/[^0-9]/g, "");
            if (digits !== input.text) {
                const caret = Math.max(0, input.cursorPosition - (input.text.length - digits.length));
                input.text = digits;
                input.cursorPosition = Math.min(caret, digits.length);
            } else {
                // What the user typed stays as typed: the text no longer follows `value`.
                input.text = input.text;
            }
            box.edited(input.text);
        }
        Keys.onPressed: event => {
            if (event.key === Qt.Key_Up) {
                box.value = Math.min(box.value + 1, box.maximum);
                input.text = String(box.value);
                event.accepted = true;
            } else if (event.key === Qt.Key_Down) {
                box.value = Math.max(box.value - 1, box.minimum);
                input.text = String(box.value);
                event.accepted = true;
            }
        }
    }
}
