// The box the current handle drag would produce: `box` grown by 2 on every side under a light
// white wash with a soft teal border. Follows the box at once, without animation.
import QtQuick
import Corvella.Pane

Rectangle {
    property rect box: Qt.rect(0, 0, 0, 0)

    x: box.x - 2
    y: box.y - 2
    width: box.width + 4
    height: box.height + 4
    radius: 3
    color: OverlayPalette.feedback_wash
    border.width: 1
    border.color: OverlayPalette.feedback_border
}
