// The summary line of the chat: a centred 11 px label between two thin rules that stop 8 px short
// of it, 12 px in from the row's ends. While the record's `state` is 0 (earlier messages being
// summarized) the label pulses; the clock is read only then, so a settled line keeps no frame
// timer running. A label wider than the row less 64 px is cut and elided; below that no label.
import QtQuick
import Corvella.Pane

Item {
    id: divider

    property var row: null
    property real row_width: 0
    property real row_y: 0

    readonly property color rule_colour: "#D1D1D1"
    readonly property color label_colour: "#616161"

    readonly property string label: row ? row.text : ""
    readonly property bool pending: row ? Math.abs(row.state) < 0.000001 : false
    readonly property real label_preferred_width: Math.ceil(label_text.implicitWidth)
    // Never below 0: a negative width would put the right rule to the left of the left one.
    readonly property real label_width: Math.max(0, Math.min(label_preferred_width,
                                                             row_width - 64))
    readonly property real label_x: (row_width - label_width) / 2
    readonly property real right_rule_x: label_x + label_width + 8
    readonly property real right_rule_width: Math.max(0, row_width - 12 - right_rule_x)

    x: 0
    y: row_y
    width: row_width
    height: 30
    BoxCell.min_height: 30
    BoxCell.preferred_height: 30
    BoxCell.max_height: 30
    BoxCell.vertical_stretch: 1
    BoxCell.min_width: 0
    BoxCell.horizontal_stretch: 1

    Item {
        id: label_layer
        objectName: "divider_label_layer"
        visible: divider.label_width > 0
        x: divider.label_x
        y: 0
        width: divider.label_width
        height: 30
        // A hidden label does not pulse: it would keep frames coming for nothing.
        opacity: divider.pending && visible
                 ? 0.45 + 0.55 * Math.abs(Math.sin(AnimationClock.ms * 0.18 * Math.PI / 180))
                 : 1.0

        Text {
            id: label_text
            objectName: "divider_label"
            x: 0
            y: 0
            width: divider.label_width
            height: 30
            textFormat: Text.PlainText
            text: divider.label
            font.pixelSize: 11
            color: divider.label_colour
            verticalAlignment: Text.AlignVCenter
            horizontalAlignment: Text.AlignLeft
            elide: Text.ElideRight
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    Rectangle {
        objectName: "divider_left_rule"
        x: 12
        y: 15
        width: Math.max(0, divider.label_x - 8 - 12)
        height: 1
        color: divider.rule_colour
    }

    Rectangle {
        objectName: "divider_right_rule"
        x: divider.right_rule_x
        y: 15
        width: divider.right_rule_width
        height: 1
        color: divider.rule_colour
    }
}
