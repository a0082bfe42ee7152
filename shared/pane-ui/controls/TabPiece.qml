// The label and underline of a tab: the label where the tab's row places it, the 2 px underline
// 10 px in from both sides at the tab's foot. A tab narrower than 20 has no underline.
import QtQuick
import Corvella.Pane

Item {
    id: tab

    property string label: ""
    property alias font: label_text.font
    property alias label_color: label_text.color
    property alias underline_color: underline.color
    property bool underlined: true
    property real label_padding: 10

    x: 0
    y: 0

    BoxRow {
        x: 0
        y: 0
        width: tab.width
        height: tab.height
        padding_left: tab.label_padding
        padding_right: tab.label_padding
        Text {
            id: label_text
            objectName: "label"
            textFormat: Text.PlainText
            y: 0
            height: tab.height
            text: tab.label
            verticalAlignment: Text.AlignVCenter
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            Accessible.role: Accessible.StaticText
            Accessible.name: tab.label
        }
    }

    Rectangle {
        id: underline
        objectName: "underline"
        x: 10
        y: tab.height - 2
        width: tab.width - 20
        height: 2
        visible: tab.underlined && tab.width - 20 > 0
        border.width: 0
    }
}
