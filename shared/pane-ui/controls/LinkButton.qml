// A flat button 26 high whose face is its teal label with 10 px on either side; light grey under
// the pointer, darker while pressed. Every click is reported.
import QtQuick
import Corvella.Pane

Rectangle {
    id: link

    property string text: ""
    readonly property real label_width: Math.ceil(label.implicitWidth)

    signal clicked()

    width: label_width + 20
    height: 26
    radius: 4
    border.width: 0
    color: touch.pressed ? "#E0E0E0" : touch.containsMouse ? "#F0F0F0" : "transparent"
    BoxCell.min_width: label_width + 20
    BoxCell.preferred_width: label_width + 20
    BoxCell.horizontal_stretch: 0

    Text {
        id: label
        objectName: "label"
        textFormat: Text.PlainText
        text: link.text
        font.family: "Segoe UI"
        font.pixelSize: 13
        color: "#0F6B66"
        verticalAlignment: Text.AlignVCenter
        width: link.label_width
        height: implicitHeight
        x: ((link.label_width + 20) - width) / 2
        y: (26 - height) / 2
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    MouseArea {
        id: touch
        x: 0
        y: 0
        width: link.label_width + 20
        height: 26
        hoverEnabled: true
        Accessible.ignored: true
        onClicked: link.clicked()
    }
}
