// One choice of the effort row: 22 high, at least its label + 10 wide, white with a faint outline
// and a 600 label while it is the chat's effort, flat (light grey under the pointer) otherwise.
// Being chosen follows the program's `selected_effort`, never a click.
import QtQuick
import Corvella.Pane

Rectangle {
    id: chip

    property string label: ""
    property int index: 0
    property bool selected: false
    readonly property real label_width: Math.ceil(caption.implicitWidth)

    signal clicked()

    height: 22
    radius: 3
    color: selected ? PickerPalette.white
         : touch.containsMouse ? PickerPalette.pressed_face : PickerPalette.clear
    border.width: selected ? 1 : 0
    border.color: PickerPalette.hairline
    BoxCell.min_width: label_width + 10
    BoxCell.preferred_width: label_width
    BoxCell.horizontal_stretch: 1
    BoxCell.min_height: 22
    BoxCell.max_height: 22

    Text {
        id: caption
        objectName: "effort_chip_label"
        x: (chip.width - chip.label_width) / 2
        y: (22 - height) / 2
        width: chip.label_width
        text: chip.label
        textFormat: Text.PlainText
        font.pixelSize: 11
        font.weight: chip.selected ? 600 : 400
        color: chip.selected ? PickerPalette.text : PickerPalette.note_text
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    MouseArea {
        id: touch
        anchors.fill: parent
        hoverEnabled: true
        Accessible.ignored: true
        onClicked: chip.clicked()
    }
}
