// The selected annotation's box framed twice: a 1.5 px teal frame on `box` grown by 2, and just
// inside that border a 1 px light ring, so the frame reads on dark and light slides alike.
import QtQuick
import Corvella.Pane

Rectangle {
    property rect box: Qt.rect(0, 0, 0, 0)

    x: box.x - 2
    y: box.y - 2
    width: box.width + 4
    height: box.height + 4
    radius: 3
    color: "transparent"
    border.width: 1.5
    border.color: OverlayPalette.teal

    Rectangle {
        objectName: "annotation_ring"
        x: 1.5
        y: 1.5
        width: parent.box.width + 1
        height: parent.box.height + 1
        radius: 2
        color: "transparent"
        border.width: 1
        border.color: OverlayPalette.annotation_ring
    }
}
