// One drag handle of the selected chart element on the chart overlay: a white pill or circle
// with a teal ring and a soft halo, teal and 1.3 times larger while it is the active handle.
// Kind 3 carries a grip line across its length, an active kind 0 a white centre dot. The marker
// only draws; its owner passes the handle row's fields and the overlay's `nothing_selected`.
import QtQuick
import Corvella.Pane

Item {
    id: marker

    // The handle row: kind 0..5, the centre point, the active and turned flags.
    property int kind: 0
    property real point_x: 0
    property real point_y: 0
    property bool active: false
    property bool flip: false
    // While nothing is selected every handle shows, otherwise only the active one.
    property bool nothing_selected: true

    readonly property bool shown: nothing_selected || active
    // Kinds are compared as numbers with a small tolerance (the row carries them as numbers).
    function is_kind(k) {
        return Math.abs(kind - k) < 1e-6;
    }
    readonly property bool upright: is_kind(3) || is_kind(5) ? flip
                                    : is_kind(4) ? false
                                    : (!is_kind(0)) !== flip
    // Long and short side of the kind; unknown kinds take the sizes of kind 3.
    readonly property var sides: is_kind(0) ? [12, 12] : is_kind(1) ? [20, 9]
                                 : is_kind(2) ? [18, 7] : is_kind(4) ? [13, 13]
                                 : is_kind(5) ? [16, 6] : [24, 10]
    readonly property real grow: active ? 1.3 : 1
    property real marker_width: (upright ? sides[1] : sides[0]) * grow
    property real marker_height: (upright ? sides[0] : sides[1]) * grow

    Behavior on marker_width {
        NumberAnimation {
            duration: 120
            easing.type: Easing.Bezier
            easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
        }
    }
    Behavior on marker_height {
        NumberAnimation {
            duration: 120
            easing.type: Easing.Bezier
            easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
        }
    }

    x: point_x - 13
    y: point_y - 13
    width: 26
    height: 26
    visible: shown

    Item {
        id: content
        objectName: "marker_content"
        x: (26 - marker.marker_width) / 2
        y: (26 - marker.marker_height) / 2
        width: marker.marker_width
        height: marker.marker_height

        Rectangle {
            objectName: "halo"
            x: -1.5
            y: -1.5
            width: content.width + 3
            height: content.height + 3
            radius: Math.min(width, height) / 2
            color: "#30000000"
            border.width: 0
        }

        Rectangle {
            id: body
            objectName: "body"
            x: 0
            y: 0
            width: content.width
            height: content.height
            radius: Math.min(width, height) / 2
            color: marker.active ? OverlayPalette.teal : OverlayPalette.white
            border.width: marker.is_kind(5) ? 1.5 : 2
            border.color: OverlayPalette.teal

            Behavior on color {
                ColorAnimation {
                    duration: 120
                    easing.type: Easing.Linear
                }
            }
        }

        Loader {
            active: marker.is_kind(3)
            sourceComponent: Rectangle {
                objectName: "grip_line"
                width: marker.upright ? 1.5 : content.width - 10
                height: marker.upright ? content.height - 10 : 1.5
                x: (content.width - width) / 2
                y: (content.height - height) / 2
                color: marker.active ? OverlayPalette.white : OverlayPalette.teal
                border.width: 0
            }
        }

        Loader {
            active: marker.active && marker.is_kind(0)
            sourceComponent: Rectangle {
                objectName: "centre_dot"
                x: (content.width - 4) / 2
                y: (content.height - 4) / 2
                width: 4
                height: 4
                radius: 2
                color: OverlayPalette.white
                border.width: 0
            }
        }
    }
}
