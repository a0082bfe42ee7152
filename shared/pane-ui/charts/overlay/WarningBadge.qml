// A red warning badge on the overlay: a 14 × 14 disc with a white bold "!" centred on the row's
// point. Its size stays the same at every zoom; only the point follows the chart.
import QtQuick
import Corvella.Pane

Rectangle {
    id: disc

    property real point_x: 0
    property real point_y: 0

    objectName: "warning_disc"
    x: point_x - 7
    y: point_y - 7
    width: 14
    height: 14
    radius: 7
    color: OverlayPalette.error_red
    border.width: 0

    Text {
        objectName: "warning_mark"
        text: "!"
        textFormat: Text.PlainText
        color: OverlayPalette.white
        font.family: OverlayPalette.font_family
        font.pixelSize: 10
        font.weight: Font.Bold
        width: Math.ceil(implicitWidth)
        height: implicitHeight
        x: (14 - width) / 2
        y: (14 - height) / 2
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.NoWrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
