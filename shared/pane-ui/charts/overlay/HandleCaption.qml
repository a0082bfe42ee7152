// A white label with a teal frame and a semibold teal text: the caption of the position a dragged
// handle points at, and the overlay's hint bubble. Its size follows the text and `font_size` (S):
// 0.4 S of space left and right of the text and 0.15 S above and below. `anchor` places it
// against (`point_x`, `point_y`): 0 above, 1 centred on it, 2 right, 3 left, 4 below; any other
// value centres it like 1. Nothing keeps it inside the window.
import QtQuick
import Corvella.Pane

Rectangle {
    id: caption

    property string text: ""
    property real font_size: 12
    property real point_x: 0
    property real point_y: 0
    property int anchor: 0

    // A font of size 0 or less draws nothing and measures nothing: the label shrinks to 0.
    readonly property bool has_size: font_size > 0
    readonly property real text_width: has_size ? Math.ceil(label.implicitWidth) : 0
    readonly property real text_height: has_size ? label.implicitHeight : 0

    width: text_width + 0.8 * font_size
    height: text_height + 0.3 * font_size
    x: anchor === 2 ? point_x + 4 : anchor === 3 ? point_x - width - 4 : point_x - width / 2
    y: anchor === 0 ? point_y - height - 3 : anchor === 4 ? point_y + 3 : point_y - height / 2
    radius: 3
    color: OverlayPalette.white
    border.width: 1
    border.color: OverlayPalette.teal

    Text {
        id: label
        objectName: "caption_text"
        visible: caption.has_size
        x: (caption.width - caption.text_width) / 2
        y: (caption.height - caption.text_height) / 2
        width: caption.text_width
        height: caption.text_height
        text: caption.text
        textFormat: Text.PlainText
        color: OverlayPalette.teal
        font.family: OverlayPalette.font_family
        font.pixelSize: Math.max(caption.font_size, 1)
        font.weight: Font.DemiBold
        Accessible.role: Accessible.StaticText
        Accessible.name: caption.text
    }
}
