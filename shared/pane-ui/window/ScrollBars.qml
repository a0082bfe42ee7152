// The pair of scroll bars of a scrolling area: a `PaneScrollBar` along its right edge and one along
// its bottom edge. When both are shown each is 14 shorter, leaving the bottom-right corner empty.
// Placed over the area, at its position and size.
import QtQuick

Item {
    id: bars

    property Flickable view: null
    // 0 as needed, 1 never shown, 2 always shown; per bar.
    property int vertical_policy: 0
    property int horizontal_policy: 0

    // Raised when the user moved the area through either bar (PaneScrollBar.scrolled).
    signal scrolled()

    readonly property bool vertical_shown: vertical_bar.shown
    readonly property bool horizontal_shown: horizontal_bar.shown

    PaneScrollBar {
        id: vertical_bar
        objectName: "vertical_bar"
        area: bars.view
        vertical: true
        policy: bars.vertical_policy
        other_shown: horizontal_bar.shown
        onScrolled: bars.scrolled()
    }
    PaneScrollBar {
        id: horizontal_bar
        objectName: "horizontal_bar"
        area: bars.view
        vertical: false
        policy: bars.horizontal_policy
        other_shown: vertical_bar.shown
        onScrolled: bars.scrolled()
    }
}
