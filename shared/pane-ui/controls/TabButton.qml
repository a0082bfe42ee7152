// One tab of a row of tabs: a 13 px label (bold while selected) over an underline that is teal
// on the selected tab and light grey under the pointer. Its user gives it its width and height
// and decides what a click selects; every click is reported.
import QtQuick
import Corvella.Pane

Item {
    id: tab

    property string text: ""
    property bool selected: false
    readonly property bool hovered: touch.containsMouse

    signal clicked()

    implicitWidth: row.preferred_width
    implicitHeight: row.preferred_height
    BoxCell.min_width: row.preferred_width
    BoxCell.preferred_width: row.preferred_width
    BoxCell.horizontal_stretch: 0

    BoxRow {
        id: row
        anchors.fill: parent
        padding_left: 10
        padding_right: 10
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

    MouseArea {
        id: touch
        width: tab.width
        height: tab.height
        hoverEnabled: true
        Accessible.ignored: true
        onClicked: tab.clicked()
    }
}
