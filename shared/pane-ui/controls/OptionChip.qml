// An option chip of a style picker: its label in a one-cell row with 10 px on each side, 24 high
// at y 2. Its width hint is the label's width rounded up plus 20.
import QtQuick
import Corvella.Pane

Rectangle {
    id: chip

    property string label: ""
    property alias font: label_text.font
    property alias label_color: label_text.color
    readonly property bool pressed: touch.pressed
    readonly property bool has_hover: touch.containsMouse

    signal clicked()

    y: 2
    height: 24
    implicitWidth: cells.implicitWidth
    implicitHeight: 24
    BoxCell.min_width: cells.implicitWidth
    BoxCell.preferred_width: cells.implicitWidth
    BoxCell.horizontal_stretch: 0

    BoxRow {
        id: cells
        x: 0
        y: 0
        width: chip.width
        height: 24
        padding_left: 10
        padding_right: 10
        spacing: 0

        Text {
            id: label_text
            objectName: "label"
            textFormat: Text.PlainText
            text: chip.label
            height: 24
            verticalAlignment: Text.AlignVCenter
            BoxCell.horizontal_stretch: 0
            Accessible.role: Accessible.StaticText
            Accessible.name: chip.label
        }
    }

    MouseArea {
        id: touch
        x: 0
        y: 0
        width: chip.width
        height: 24
        hoverEnabled: true
        onClicked: chip.clicked()
    }
}
