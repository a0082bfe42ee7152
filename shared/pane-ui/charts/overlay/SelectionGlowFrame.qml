// The frame around the selected chart element: four nested 2 px rings that together make an
// 8 px band along the inside of the box, fading from the edge inwards (the accent at alpha 0.85,
// 0.5, 0.25 and 0.1). A ring left with no width or height draws nothing; the outer ones stay.
import QtQuick
import Corvella.Pane

Item {
    id: frame

    property rect box: Qt.rect(0, 0, 0, 0)
    // The dark accent #0F6B66 when true, the lighter #2FA597 when false.
    property bool accent: false

    readonly property real frame_x: box.x
    readonly property real frame_y: box.y
    readonly property real frame_width: box.width
    readonly property real frame_height: box.height
    readonly property color frame_color: accent ? OverlayPalette.teal : OverlayPalette.teal_light

    // The colour with its alpha replaced by p × 255 cut to a whole byte (D8, 7F, 3F, 19 for
    // the four rings), not rounded to the nearest.
    function with_alpha(c, p) {
        const alpha_byte = Math.floor(Math.max(0, Math.min(1, p)) * 255);
        return Qt.rgba(c.r, c.g, c.b, alpha_byte / 255);
    }

    Rectangle {
        id: ring_1
        objectName: "glow_ring_1"
        x: frame.frame_x
        y: frame.frame_y
        width: frame.frame_width
        height: frame.frame_height
        visible: width > 0 && height > 0
        color: "transparent"
        border.width: 2
        border.color: frame.with_alpha(frame.frame_color, 0.85)

        Rectangle {
            id: ring_2
            objectName: "glow_ring_2"
            x: 2
            y: 2
            width: ring_1.width - 4
            height: ring_1.height - 4
            visible: width > 0 && height > 0
            color: "transparent"
            border.width: 2
            border.color: frame.with_alpha(frame.frame_color, 0.5)

            Rectangle {
                id: ring_3
                objectName: "glow_ring_3"
                x: 2
                y: 2
                width: ring_2.width - 4
                height: ring_2.height - 4
                visible: width > 0 && height > 0
                color: "transparent"
                border.width: 2
                border.color: frame.with_alpha(frame.frame_color, 0.25)

                Rectangle {
                    objectName: "glow_ring_4"
                    x: 2
                    y: 2
                    width: ring_3.width - 4
                    height: ring_3.height - 4
                    visible: width > 0 && height > 0
                    color: "transparent"
                    border.width: 2
                    border.color: frame.with_alpha(frame.frame_color, 0.1)
                }
            }
        }
    }
}
