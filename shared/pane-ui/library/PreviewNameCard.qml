// A card of the preview's upper band: a numbered circle in the item's accent colour, the item's
// name and three lines of body text, on a panel in the look's panel style (with outlines only the
// first card stands out, tinted and with a shadow).
import QtQuick
import Corvella.Pane

Item {
    id: card

    required property int index
    required property string modelData
    property Item preview: null
    readonly property string name: modelData
    readonly property real s: preview ? preview.s : 0
    readonly property var look: preview ? preview.look : LibraryRecords.preview_look({})
    readonly property bool filled: look.filled_panels
    readonly property color card_fill: filled ? LibraryRecords.mix(look.text_color, look.background, 0.05)
                                       : index === 0 ? Qt.rgba(look.accent_1.r, look.accent_1.g, look.accent_1.b,
                                                               Math.ceil(look.accent_1.a * 255 * 0.12 - 0.5) / 255)
                                                     : "#00000000"
    readonly property color card_border: filled || index === 0
                                         ? "#00000000"
                                         : LibraryRecords.mix(look.text_color, look.background, 0.2)
    readonly property int card_shadow: filled || index === 0 ? look.shadow : 0
    readonly property real column_width: preview ? preview.column_width : 0
    readonly property real card_radius: preview ? preview.card_radius : 0

    x: index * (column_width + 18 * s) + 40 * s
    y: 100 * s
    width: column_width
    height: 150 * s

    Repeater {
        objectName: "card_shadow"
        model: Math.max(0, card.card_shadow)
        PreviewShadowLayer {
            depth: card.card_shadow
            x: -spread / 2
            y: depth + spread / 2
            width: card.column_width + spread
            height: 150 * card.s + spread / 2
            radius: card.card_radius + spread / 2
            color: "#0000000D"
        }
    }
    Rectangle {
        objectName: "panel"
        width: card.column_width
        height: 150 * card.s
        color: card.card_fill
        border.color: card.card_border
        border.width: Qt.colorEqual(card.card_border, "#00000000") ? 0 : 1
        radius: card.card_radius
    }
    Rectangle {
        objectName: "badge"
        x: 16 * card.s
        y: 16 * card.s
        width: 30 * card.s
        height: 30 * card.s
        radius: 15 * card.s
        color: card.preview && card.index < card.preview.accent_colors.length
               ? card.preview.accent_colors[card.index] : "transparent"
        Text {
            objectName: "badge_number"
            textFormat: Text.PlainText
            text: String(card.index + 1)
            font.family: "Segoe UI"
            font.pixelSize: Math.max(15 * card.s, 1)
            font.weight: 600
            color: "#FFFFFF"
            width: Math.ceil(implicitWidth)
            height: Math.ceil(implicitHeight)
            x: (30 * card.s - width) / 2
            y: (30 * card.s - height) / 2
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
    Text {
        objectName: "card_name"
        textFormat: Text.PlainText
        x: 16 * card.s
        y: 58 * card.s
        text: card.name
        font.family: "Segoe UI"
        font.pixelSize: Math.max(17 * card.s, 1)
        font.weight: 600
        color: card.look.text_color
        width: Math.ceil(implicitWidth)
        height: Math.ceil(implicitHeight)
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Repeater {
        objectName: "card_lines"
        model: 3
        PreviewTextLine {
            required property int index
            line_x: 16 * card.s
            line_y: (92 + 14 * index) * card.s
            line_width: (card.column_width - 32 * card.s) * (index === 2 ? 0.6 : 1)
            color: LibraryRecords.mix(card.look.text_color, card.look.background, 0.55)
        }
    }
}
