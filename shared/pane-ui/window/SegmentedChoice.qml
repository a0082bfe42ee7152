// A choice between a few options: a grey track holding one segment per option, the selected one
// raised in white. A click selects its segment and reports it through `chosen`; users keep
// `selected` linked both ways with the value it stands for.
import QtQuick
import Corvella.Pane

Rectangle {
    id: choice

    property var options: []
    property int selected: 0
    readonly property real preferred_width: segments.total + 4
    readonly property real min_width: preferred_width
    readonly property real max_width: preferred_width

    signal chosen(int index)

    width: preferred_width
    height: 28
    radius: 5
    color: "#F3F3F3"
    BoxCell.min_width: preferred_width
    BoxCell.preferred_width: preferred_width
    BoxCell.max_width: preferred_width
    BoxCell.horizontal_stretch: 0

    Repeater {
        id: segments

        property real total: {
            let sum = 0;
            for (let i = 0; i < count; ++i) {
                const segment = itemAt(i);
                sum += segment ? segment.width : 0;
            }
            return sum;
        }

        model: choice.options
        Rectangle {
            id: segment
            required property int index
            required property var modelData
            readonly property bool is_selected: choice.selected === index
            x: {
                let at = 2;
                for (let i = 0; i < index; ++i) {
                    const before = segments.itemAt(i);
                    at += before ? before.width : 0;
                }
                return at;
            }
            y: 2
            // Measured in the selected weight, so a segment keeps its width when chosen.
            width: Math.ceil(measure.implicitWidth) + 24
            height: 24
            radius: 3
            color: is_selected ? "#FFFFFF" : touch.containsMouse ? "#EBEBEB" : "transparent"
            border.width: is_selected ? 1 : 0
            border.color: "#E0E0E0"
            Accessible.role: Accessible.RadioButton
            Accessible.name: String(modelData)
            Accessible.checked: is_selected

            Text {
                id: measure
                textFormat: Text.PlainText
                visible: false
                text: String(segment.modelData)
                font.family: "Segoe UI"
                font.pixelSize: 12
                font.weight: 600
                Accessible.ignored: true
            }
            Text {
                id: label
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: String(segment.modelData)
                font.family: "Segoe UI"
                font.pixelSize: 12
                font.weight: segment.is_selected ? 600 : 400
                color: segment.is_selected ? "#242424" : "#616161"
                Accessible.ignored: true
            }

            MouseArea {
                id: touch
                anchors.fill: parent
                hoverEnabled: true
                Accessible.ignored: true
                onClicked: {
                    choice.selected = segment.index;
                    choice.chosen(segment.index);
                }
            }
        }
    }
}
