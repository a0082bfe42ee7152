// One tab of a row of tabs: a 13 px label (bold while selected) over an underline that is teal
// on the selected tab and light grey under the pointer. Its user gives it its width and height
// and decides what a click selects; every click is reported. A stop of the keyboard's Tab: Return,
// Enter and Space click it, and a dark ring shows it has the keys.
import QtQuick
import Corvella.Pane

Item {
    id: tab

    property string text: ""
    property bool selected: false
    readonly property bool hovered: touch.containsMouse

    signal clicked()

    // The label's one-line width, as the row measures it.
    readonly property real label_width: Math.ceil(label_metrics.advanceWidth)
    // Short of room, the room on each side of the label gives way from 10 down to 4.
    readonly property real side: Math.max(4, Math.min(10, (width - label_width) / 2))

    activeFocusOnTab: true
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                || event.key === Qt.Key_Space) {
            event.accepted = true;
            tab.clicked();
        }
    }

    implicitWidth: label_width + 20
    implicitHeight: row.preferred_height
    BoxCell.min_width: label_width + 8
    BoxCell.preferred_width: label_width + 20
    BoxCell.horizontal_stretch: 0

    BoxRow {
        id: row
        anchors.fill: parent
        padding_left: tab.side
        padding_right: tab.side
        spacing: 0

        Text {
            id: label
            objectName: "label"
            textFormat: Text.PlainText
            height: tab.height
            text: tab.text
            font.family: "Segoe UI"
            font.pixelSize: 13
            font.weight: tab.selected ? 600 : 400
            color: tab.selected || touch.containsMouse ? "#242424" : "#616161"
            verticalAlignment: Text.AlignVCenter
            BoxCell.horizontal_stretch: 0
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    Rectangle {
        id: underline
        objectName: "underline"
        x: 10
        y: tab.height - 2
        width: tab.width - 20
        height: 2
        radius: 1
        visible: width > 0
        color: tab.selected ? "#0F6B66" : touch.containsMouse ? "#D1D1D1" : "transparent"
    }

    Rectangle {
        objectName: "focus_ring"
        visible: tab.activeFocus
        x: 1
        y: 2
        width: Math.max(tab.width - 2, 0)
        height: Math.max(tab.height - 4, 0)
        radius: 4
        color: "transparent"
        border.width: 2
        border.color: "#242424"
    }

    TextMetrics {
        id: label_metrics
        font: label.font
        text: tab.text
    }

    MouseArea {
        id: touch
        width: tab.width
        height: tab.height
        hoverEnabled: true
        Accessible.ignored: true
        onClicked: tab.clicked()
    }
}
