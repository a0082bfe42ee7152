// A boxed one-line number input, 50 × 26: typing a number sets `value` held between the bounds,
// Up and Down step it by `increment`, and the text shows it with at most one decimal place. The
// text is written and read in the user's number format ("1,25" under de-DE and fr-FR), read by
// the program's one reader of typed numbers (`UserNumberFormat.read`); a text that is no number
// there is `refused` (the box framed in red) and leaves `value` as it was.
// `value` is kept in single precision, as the program keeps it: 1.05 is held as a little less
// than 1.05 and shows as 1.
import QtQuick
import Corvella.Pane

Rectangle {
    id: field

    property real value: 0
    property real minimum: 0
    property real maximum: 200
    property real increment: 0.1
    // The input's text, and whether the input has the keyboard focus.
    property alias text: input.text
    readonly property alias input_focused: input.activeFocus
    // Whether the user has typed since the input took the focus, and it has the focus still.
    readonly property bool typing: input.activeFocus && input.typed_since_focus
    // The text is no number in the user's format: `value` is not what the box shows.
    readonly property bool refused: isNaN(parsed(input.text))

    // The text for `number`: rounded to one decimal place, half away from zero, in its shortest
    // form (12, 0.3), never "-0".
    function shown(number) {
        const single = Math.fround(number);
        const rounded = Math.sign(single) * Math.round(Math.abs(single) * 10) / 10;
        return UserNumberFormat.text(rounded === 0 ? 0 : rounded);
    }

    // `number` held between the bounds; a comparison that is not a number falls back to the bound.
    function held(number) {
        let upper = Math.min(maximum, number);
        if (isNaN(upper))
            upper = maximum;
        let lower = Math.max(minimum, upper);
        if (isNaN(lower))
            lower = minimum;
        return Math.fround(lower);
    }

    // The number a text reads as in the user's number format, or NaN for one that is no number
    // there (empty, "-", letters, "1.5" where "." groups thousands) or not finite: a slip of the
    // keyboard never becomes the maximum.
    function parsed(text) {
        const number = UserNumberFormat.read(text);
        return number === undefined || !isFinite(number) ? NaN : number;
    }

    function edited(text) {
        const number = parsed(text);
        if (isNaN(number))
            return;
        value = held(number);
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

    // Shows `text` for a changed value: a text selected whole stays selected whole, so that a
    // number typed next replaces it.
    function show_value(text) {
        const whole = input.text.length > 0 && input.selectionStart === 0
                      && input.selectionEnd === input.text.length;
        if (input.text !== text)
            input.text = text;
        if (whole)
            input.selectAll();
    }
    // Whether the whole text is selected.
    function selected_whole() {
        return input.text.length > 0 && input.selectionStart === 0
               && input.selectionEnd === input.text.length;
    }
    function select_all() {
        input.selectAll();
    }
    // Gives the input the keys with its text selected, so a number typed next replaces it.
    function take_focus() {
        input.forceActiveFocus(Qt.TabFocusReason);
        input.selectAll();
    }

    function step_by(delta) {
        value = held(Math.fround(value) + delta);
        input.text = shown(value);
    }

    width: 50
    height: 26
    color: "#FFFFFF"
    border.width: 1
    border.color: refused ? "#C50F1F" : "#D1D1D1"
    radius: 4

    Rectangle {
        id: focus_line
        objectName: "focus_line"
        x: 1
        width: field.width - 2
        y: input.activeFocus ? 23 : 24
        height: input.activeFocus ? 2 : 1
        color: input.activeFocus ? "#0F6B66" : "#767676"
    }

    TextInput {
        id: input
        objectName: "input"
        x: 6
        y: 0
        width: field.width - 12
        height: 26
        text: field.shown(field.value)
        font.family: "Segoe UI"
        font.pixelSize: 12
        color: "#242424"
        horizontalAlignment: TextInput.AlignRight
        verticalAlignment: TextInput.AlignVCenter
        selectByMouse: true
        activeFocusOnTab: true
        Accessible.role: Accessible.EditableText
        Accessible.name: text

        property bool typed_since_focus: false
        onActiveFocusChanged: {
            if (activeFocus)
                typed_since_focus = false;
        }

        // What the user typed stays as typed: the text no longer follows `value` afterwards.
        onTextEdited: {
            // A pasted line break is a space here.
            TypedKeys.keep_one_line(input);
            typed_since_focus = true;
            input.text = input.text;
            field.edited(input.text);
        }
        Keys.onPressed: event => {
            if (event.key === Qt.Key_Up) {
                field.step_by(field.increment);
                event.accepted = true;
            } else if (event.key === Qt.Key_Down) {
                field.step_by(-field.increment);
                event.accepted = true;
            }
        }
    }
}
