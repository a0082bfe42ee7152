// A place a dragged handle can snap to (a spot box): a tinted rounded card 2 px outside the
// row's box with a soft teal glow; the pointed one (its row index is the hot index) strong.
import QtQuick

Item {
    id: slot

    property rect box: Qt.rect(0, 0, 0, 0)
    // The row's index, and the index of the row the drag points at (-1 for none).
    property int row_index: 0
    property int hot_index: -1

    readonly property bool hot: hot_index >= 0 && row_index === hot_index

    x: box.x - 2
    y: box.y - 2
    width: box.width + 4
    height: box.height + 4

    SoftGlow {
        objectName: "slot_glow"
        width: slot.width
        height: slot.height
        radius: 3
        color: slot.hot ? "#990F6B66" : "#330F6B66"
    }

    Rectangle {
        objectName: "slot_box"
        x: 0
        y: 0
        width: slot.width
        height: slot.height
        radius: 3
        color: slot.hot ? "#380F6B66" : "#140F6B66"
        border.width: 1
        border.color: slot.hot ? OverlayPalette.teal_quiet : "#660F6B66"
    }
}
