// A box row of the overlay's outline rows: a rounded teal outline 1 px outside the part of the
// selected element, or for an emphasized row a heavier opaque one 2 px outside with a white
// inner ring and, unless the row is unfilled, a teal tint. Path rows and empty boxes draw
// nothing here (their path is drawn by OutlinePathRow over the same row).
import QtQuick
import Corvella.Pane

Item {
    id: row

    // The part's box, window pixels.
    property rect box: Qt.rect(0, 0, 0, 0)
    property bool draws_path: false
    property bool emphasized: false
    property bool unfilled: false

    // An emphasized box stands 2 px outside the part: its 2 px border then ends on the part's
    // edges, where the plain 1.5 px border of a box grown by 1 px reaches 0.5 px into it.
    readonly property real growth: emphasized ? 2 : 1
    readonly property real box_x: box.x - growth
    readonly property real box_y: box.y - growth
    readonly property real box_width: box.width + 2 * growth
    readonly property real box_height: box.height + 2 * growth
    readonly property bool box_shown: !draws_path && (box.width > 0 || box.height > 0)

    x: box_x
    y: box_y
    visible: box_shown

    Rectangle {
        id: outline
        objectName: "outline_box"
        x: 0
        y: 0
        width: row.box_width
        height: row.box_height
        radius: 2
        border.width: row.emphasized ? 2 : 1.5
        border.color: row.emphasized ? OverlayPalette.teal : OverlayPalette.teal_quiet
        color: row.emphasized && !row.unfilled ? "#140F6B66" : "transparent"

        Loader {
            active: row.emphasized
            sourceComponent: Rectangle {
                objectName: "outline_inner_ring"
                x: 2
                y: 2
                width: outline.width - 4
                height: outline.height - 4
                radius: 1
                color: "transparent"
                border.width: 1
                border.color: OverlayPalette.white_ring
            }
        }
    }
}
