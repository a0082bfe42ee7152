// A soft glow around a rounded box, as a shadow with a 4 px blur and no offset would draw it.
// The software renderer has no blur: the glow is four rounded boxes grown by 0 to 3 px whose
// translucent layers add up to the colour's alpha inside and fade out over the blur's reach.
// Its owner sets its size to the box's; the glow is drawn under whatever follows it.
import QtQuick

Item {
    id: glow

    property color color: "transparent"
    property real radius: 3

    // The alpha of one layer so that four of them over one another give the colour's.
    readonly property real layer_alpha: 1 - Math.pow(1 - color.a, 0.25)

    Repeater {
        model: 4
        Rectangle {
            required property int index
            readonly property real spread: 3 - index
            x: -spread
            y: -spread
            width: glow.width + 2 * spread
            height: glow.height + 2 * spread
            radius: glow.radius + spread
            color: Qt.rgba(glow.color.r, glow.color.g, glow.color.b, glow.layer_alpha)
            border.width: 0
        }
    }
}
