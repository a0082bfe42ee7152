// A thematic break of an answer: one 1 px grey line across the part row.
import QtQuick
import Corvella.Pane

Rectangle {
    property messagePart part
    signal link_activated(string target)

    readonly property real min_width: 0
    readonly property real preferred_width: 0
    readonly property real block_height: 1

    height: 1
    color: "#D1D1D1"
}
