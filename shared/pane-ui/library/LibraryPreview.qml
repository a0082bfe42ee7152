// The sample slide drawn in a look: 16:9 at `width`, with a soft shadow, the title "Three
// priorities for next year", three numbered name cards and three key figures, laid out in points
// of a 720-point slide scaled by s = width / 720.
import QtQuick
import Corvella.Pane

Item {
    id: sample

    property var look: LibraryRecords.preview_look({})
    readonly property real s: width / 720
    readonly property var accent_colors: [look.accent_1, look.accent_2, look.accent_3]
    readonly property real card_radius: Math.min(look.corner_radius * s, 24)
    readonly property var names: ["Grow", "Simplify", "Hire"]
    readonly property var figures: ["42%", "3.1×", "18"]
    readonly property real column_width: (width - 2 * 40 * s - 2 * 18 * s) / 3

    height: width * 9 / 16

    Repeater {
        objectName: "slide_shadow"
        model: 3
        PreviewShadowLayer {
            x: -(shadow_layer + 1)
            y: 1 - shadow_layer
            width: sample.width + 2 * (shadow_layer + 1)
            height: sample.width * 9 / 16 + 2 * (shadow_layer + 1)
            radius: shadow_layer + 1
            color: "#00000008"
        }
    }
    Rectangle {
        objectName: "slide"
        width: sample.width
        height: sample.width * 9 / 16
        color: sample.look.background
        clip: true
        Text {
            objectName: "slide_title"
            textFormat: Text.PlainText
            x: 40 * sample.s
            y: 30 * sample.s
            text: "Three priorities for next year"
            font.family: "Segoe UI"
            font.pixelSize: Math.max(26 * sample.s, 1)
            font.weight: 600
            color: sample.look.text_color
            width: Math.ceil(implicitWidth)
            height: Math.ceil(implicitHeight)
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Repeater {
            objectName: "name_cards"
            model: sample.names
            PreviewNameCard { preview: sample }
        }
        Repeater {
            objectName: "figure_cards"
            model: sample.figures
            PreviewFigureCard { preview: sample }
        }
    }
}
