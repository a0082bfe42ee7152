// A card of the preview's lower band: a key figure in the item's accent colour over one line of
// body text, on a panel in the look's panel style.
import QtQuick
import Corvella.Pane

Item {
    id: card

    required property int index
    required property string modelData
    property Item preview: null
    readonly property string figure: modelData
    readonly property real s: preview ? preview.s : 0
    readonly property var look: preview ? preview.look : LibraryRecords.preview_look({})
    readonly property bool filled: look.filled_panels
    readonly property color card_fill: filled ? LibraryRecords.mix(look.text_color, look.background, 0.05)
                                              : look.background
    readonly property color card_border: filled ? "#00000000"
                                                : LibraryRecords.mix(look.text_color, look.background, 0.2)
    readonly property real column_width: preview ? preview.column_width : 0
    readonly property real card_radius: preview ? preview.card_radius : 0

    x: index * (column_width + 18 * s) + 40 * s
    y: 272 * s
    width: column_width
    height: 92 * s

    Repeater {
        objectName: "card_shadow"
        model: Math.max(0, card.look.shadow)
        PreviewShadowLayer {
            depth: card.look.shadow
            x: -spread / 2
            y: depth + spread / 2
            width: card.column_width + spread
            height: 92 * card.s + spread / 2
            radius: card.card_radius + spread / 2
            color: "#0000000D"
        }
    }
    Rectangle {
        objectName: "panel"
        width: card.column_width
        height: 92 * card.s
        color: card.card_fill
        border.color: card.card_border
        border.width: Qt.colorEqual(card.card_border, "#00000000") ? 0 : 1
        radius: card.card_radius
    }
    Text {
        objectName: "figure"
        textFormat: Text.PlainText
        x: 16 * card.s
        y: 12 * card.s
        text: card.figure
        font.family: "Segoe UI"
        font.pixelSize: Math.max(30 * card.s, 1)
        font.weight: 600
        color: card.preview && card.index < card.preview.accent_colors.length
               ? card.preview.accent_colors[card.index] : "transparent"
        width: Math.ceil(implicitWidth)
        height: Math.ceil(implicitHeight)
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    PreviewTextLine {
        objectName: "figure_line"
        line_x: 16 * card.s
        line_y: 66 * card.s
        line_width: (card.column_width - 32 * card.s) * 0.7
        color: LibraryRecords.mix(card.look.text_color, card.look.background, 0.55)
    }
}
