// A dark pill with half-circle ends and a line of white semibold text, 14 right of and 16 below
// (`point_x`, `point_y`): the overlay's badge chip and its readout pill. 22 high; 8 px of space
// either side of the text. A faint shade under the face shows as a rim 1 px wide at the sides
// and 2 px deep below.
import QtQuick
import Corvella.Pane

Rectangle {
    id: chip

    property string text: ""
    property real point_x: 0
    property real point_y: 0

    readonly property real chip_text_width: Math.ceil(chip_label.implicitWidth)
    readonly property real chip_width: chip_text_width + 16

    x: point_x + 14
    y: point_y + 16
    width: chip_width
    height: 22
    radius: 11
    color: OverlayPalette.dark_chip

    Rectangle {
        objectName: "chip_shade"
        x: -1
        y: 2
        width: chip.chip_width + 2
        height: 22
        radius: 11
        color: OverlayPalette.chip_shade
    }
    Rectangle {
        objectName: "chip_face"
        x: 0
        y: 0
        width: chip.chip_width
        height: 22
        radius: 11
        color: OverlayPalette.dark_chip
    }
    Text {
        id: chip_label
        objectName: "chip_text"
        x: (chip.chip_width - chip.chip_text_width) / 2
        y: (22 - height) / 2
        width: chip.chip_text_width
        height: implicitHeight
        text: chip.text
        textFormat: Text.PlainText
        color: OverlayPalette.white
        font.family: OverlayPalette.font_family
        font.pixelSize: OverlayPalette.font_size
        font.weight: Font.DemiBold
        Accessible.role: Accessible.StaticText
        Accessible.name: chip.text
    }
}
