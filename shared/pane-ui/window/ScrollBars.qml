// The scroll bars of a scroll view: a thin thumb along the right edge and one along the bottom,
// each shown only while the content is larger than the view that way. Placed over the view, at
// its position and size.
import QtQuick

Item {
    id: bars

    property Flickable view: null

    readonly property bool vertical_shown: view !== null && view.contentHeight > view.height
    readonly property bool horizontal_shown: view !== null && view.contentWidth > view.width

    Rectangle {
        objectName: "vertical_thumb"
        visible: bars.vertical_shown
        x: bars.width - 6
        width: 4
        height: bars.vertical_shown ? Math.max(bars.height * bars.height / bars.view.contentHeight, 16) : 0
        y: bars.vertical_shown
           ? (bars.height - height) * bars.view.contentY
             / Math.max(bars.view.contentHeight - bars.height, 1) : 0
        radius: 2
        color: "#C7C7C7"
    }
    Rectangle {
        objectName: "horizontal_thumb"
        visible: bars.horizontal_shown
        y: bars.height - 6
        height: 4
        width: bars.horizontal_shown ? Math.max(bars.width * bars.width / bars.view.contentWidth, 16) : 0
        x: bars.horizontal_shown
           ? (bars.width - width) * bars.view.contentX
             / Math.max(bars.view.contentWidth - bars.width, 1) : 0
        radius: 2
        color: "#C7C7C7"
    }
}
