// The hairline at the top of a group of the Format page's tools: 12 in from both edges of its
// group, 1 high, #E0E0E0. It takes no room and no input.
import QtQuick

Rectangle {
    property real panel_width: 0

    x: 12
    y: 0
    width: Math.max(0, panel_width - 24)
    height: 1
    color: "#E0E0E0"
}
