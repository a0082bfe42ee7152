// A choice between a few options: a grey track holding one segment per option, the selected one
// raised in white. Each segment asks for its label's width + 20; width beyond that, given by the
// parent, is shared equally. A click selects its segment and reports it through `chosen`; users
// keep `selected` linked both ways with the value it stands for. A `selected` outside the options
// shows none as chosen. Given less width than the segments need side by side, it stacks them one a
// line, each as wide as the choice, its label wrapping. The choice is a Tab stop: focused it is
// ringed, and Left and Right select the segment beside the selected one and report it.
import QtQuick
import Corvella.Pane

Rectangle {
    id: choice

    property var options: []
    property int selected: 0
    readonly property real preferred_width: track.preferred_width
    readonly property real min_width: track.min_width
    readonly property real max_width: track.max_width
    // Given less width than its segments need side by side, it stacks them.
    readonly property bool stacked: width + 0.5 < track.min_width

    signal chosen(int index)

    width: preferred_width
    height: stacked ? stack.height + 4 : track.preferred_height
    radius: 5
    color: "#F3F3F3"
    border.width: activeFocus ? 2 : 0
    border.color: "#0F6B66"
    activeFocusOnTab: true
    Keys.onPressed: event => {
        if (event.key !== Qt.Key_Left && event.key !== Qt.Key_Right) {
            event.accepted = false;
            return;
        }
        event.accepted = true;
        const count = segments.count;
        if (count === 0)
            return;
        const from = choice.selected >= 0 && choice.selected < count ? choice.selected : 0;
        const next = Math.max(0, Math.min(count - 1, from + (event.key === Qt.Key_Left ? -1 : 1)));
        if (next === choice.selected)
            return;
        choice.selected = next;
        choice.chosen(next);
    }
    BoxCell.min_width: track.min_width
    BoxCell.preferred_width: track.preferred_width
    BoxCell.max_width: track.max_width
    BoxCell.horizontal_stretch: 0
    BoxCell.min_height: track.min_height
    BoxCell.preferred_height: track.preferred_height

    component Segment: Rectangle {
        id: segment
        objectName: "segment"
        required property int index
        required property var modelData
        // Stacked, a segment takes the choice's width and its label wraps.
        property bool stacked: false
        readonly property bool is_selected: choice.selected === index
        BoxCell.min_width: Math.ceil(label.implicitWidth) + 20
        BoxCell.preferred_width: Math.ceil(label.implicitWidth) + 20
        BoxCell.horizontal_stretch: 0
        BoxCell.min_height: 24
        BoxCell.preferred_height: 24
        BoxCell.max_height: 24
        height: stacked ? Math.max(24, Math.ceil(label.implicitHeight) + 6) : 24
        radius: 3
        color: is_selected ? "#FFFFFF" : touch.containsMouse ? "#E0E0E0" : "transparent"
        border.width: is_selected ? 1 : 0
        border.color: "#1A000000"

        Text {
            id: label
            objectName: "segment_label"
            textFormat: Text.PlainText
            x: 10
            width: segment.width - 20
            height: segment.stacked ? segment.height : 24
            wrapMode: segment.stacked ? Text.WordWrap : Text.NoWrap
            text: String(segment.modelData)
            font.family: "Segoe UI"
            font.pixelSize: 12
            font.weight: segment.is_selected ? 600 : 400
            color: segment.is_selected ? "#242424" : "#616161"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            // Assistive technology reads the segment by its label.
            Accessible.role: Accessible.StaticText
            Accessible.name: text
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

    BoxRow {
        id: track
        objectName: "track"
        anchors.fill: parent
        padding: 2
        spacing: 2
        // Kept laid out while stacked (its width is what decides), but neither shown nor clicked.
        opacity: choice.stacked ? 0 : 1
        enabled: !choice.stacked

        Repeater {
            id: segments
            model: choice.options

            Segment {}
        }
    }

    // Narrower than its segments need, the choice stacks them, one a line.
    Column {
        id: stack
        objectName: "stack"
        x: 2
        y: 2
        width: choice.width - 4
        spacing: 2
        visible: choice.stacked

        Repeater {
            model: choice.stacked ? choice.options : []

            Segment {
                stacked: true
                width: stack.width
            }
        }
    }
}
