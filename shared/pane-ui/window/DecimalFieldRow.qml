// A decimal length row of the arrange dialogs: an optional label (at least 44 wide, so stacked
// rows line their boxes up), a 50 px number box and the unit "pt", 4 px apart. Users bind `value`
// and write back what `value_edited` reports, so the link holds both ways. A change of `value`
// rewrites its text (rounded to a tenth) unless the user is typing in it (typed since it took the
// focus), when the text stays as typed; a text selected whole stays selected whole, so a number
// typed next replaces it. `shown_text` is the box's text, `editing` whether the box has the
// keyboard focus and `refused` whether its text is no number in the user's format (the value
// stays as it was).
import QtQuick
import Corvella.Pane

BoxRow {
    id: row

    property string label: ""
    property real value: 0
    property real minimum: 0
    property real maximum: 200
    property real increment: 0.1
    readonly property string shown_text: number.text
    readonly property bool editing: number.input_focused
    readonly property bool refused: number.refused

    signal value_edited(real value)

    function take_focus() {
        number.take_focus();
    }

    function set_shown_text(text) {
        if (!editing)
            number.text = text;
    }

    spacing: 4
    BoxCell.min_height: 26
    BoxCell.preferred_height: 26
    BoxCell.max_height: 26

    // The value watcher: the box holds the row's number, and shows it anew unless it is being
    // typed in.
    onValueChanged: {
        const single = Math.fround(row.value);
        const whole = number.selected_whole();
        if (number.value !== single)
            number.value = single;
        if (!number.typing)
            number.text = number.shown(single);
        if (whole && !number.typing)
            number.select_all();
    }

    Loader {
        id: caption
        objectName: "label_slot"
        active: row.label !== ""
        visible: active
        BoxCell.min_width: 44
        BoxCell.preferred_width: item ? Math.ceil(item.implicitWidth) : 0
        sourceComponent: FieldLabel {
            objectName: "field_label"
            text: row.label
        }
    }

    NumberField {
        id: number
        objectName: "number"
        value: Math.fround(row.value)
        minimum: row.minimum
        maximum: row.maximum
        increment: row.increment
        BoxCell.min_width: 50
        BoxCell.preferred_width: 0
        BoxCell.max_width: 50
        BoxCell.horizontal_stretch: 1
        BoxCell.min_height: 26
        BoxCell.max_height: 26
        onValueChanged: {
            if (value !== Math.fround(row.value))
                row.value_edited(value);
        }
        Accessible.name: row.label
    }

    FieldLabel {
        id: unit
        objectName: "unit"
        text: "pt"
    }
}
