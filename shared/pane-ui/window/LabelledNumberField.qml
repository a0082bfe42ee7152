// A labelled number box with the unit "pt", as the arrange dialogs show their lengths. Users bind
// `value` and write back what `value_edited` reports, so the link holds both ways; `shown_text`
// is the box's text and `editing` whether the box has the keyboard focus.
import QtQuick
import Corvella.Pane

Item {
    id: row

    property string label: ""
    property real value: 0
    property real minimum: 0
    property real maximum: 1000
    property real increment: 1
    readonly property string shown_text: number.children.length > 1 ? input_text() : ""
    readonly property bool editing: Window.activeFocusItem !== null
                                    && Window.activeFocusItem.parent === number

    signal value_edited(real value)

    function input_text() {
        const input = number.children[1];
        return input ? input.text : "";
    }
    function set_shown_text(text) {
        const input = number.children[1];
        if (input && !editing)
            input.text = text;
    }

    implicitWidth: 56 + number.width + 6 + Math.ceil(unit.implicitWidth)
    implicitHeight: 26
    BoxCell.preferred_height: 26
    BoxCell.min_height: 26
    BoxCell.max_height: 26

    Text {
        id: caption
        textFormat: Text.PlainText
        y: 0
        width: 52
        height: 26
        text: row.label
        font.family: "Segoe UI"
        font.pixelSize: 12
        color: "#242424"
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    NumberField {
        id: number
        objectName: "number"
        x: 56
        value: row.value
        minimum: row.minimum
        maximum: row.maximum
        increment: row.increment
        onValueChanged: {
            if (value !== Math.fround(row.value))
                row.value_edited(value);
        }
        Accessible.name: row.label
    }

    Connections {
        target: row
        function onValueChanged() {
            if (number.value !== Math.fround(row.value))
                number.value = Math.fround(row.value);
        }
    }

    Text {
        id: unit
        textFormat: Text.PlainText
        x: 56 + number.width + 6
        height: 26
        text: "pt"
        font.family: "Segoe UI"
        font.pixelSize: 12
        color: "#616161"
        verticalAlignment: Text.AlignVCenter
    }
}
