// The Components tab's grid: every component of the library as a `ComponentTile`, three to a row,
// in a view that scrolls vertically only. The content is as tall as its rows at a pitch of 135.1
// plus 16; the vertical bar shows only while that is taller than the view, over the 14 px strip
// right of the third column that the tiles leave free. Tiles follow the rows of `components`: a
// changed row updates its own tile in place.
import QtQuick
import Corvella.Pane

Item {
    id: list

    property var components: null
    property int selected: -1
    // The window's height; the list ends at the window's bottom edge.
    property real window_height: 0

    signal picked(int index)

    readonly property int tile_count: tiles.count
    readonly property real content_height: Math.ceil(tile_count / 3) * 135.1 + 16

    x: 16
    y: 14
    width: 484
    height: window_height - 50

    Flickable {
        id: view
        objectName: "components_view"
        x: 0
        y: 0
        width: list.width
        height: Math.max(list.height, 0)
        contentWidth: 484
        contentHeight: list.content_height
        clip: true
        interactive: false
        boundsBehavior: Flickable.StopAtBounds
        // Scrolls `item` (a tile that took the keys) whole into view, the least way.
        function show(item) {
            const top = item.mapToItem(view.contentItem, 0, 0).y;
            const most = Math.max(view.contentHeight - view.height, 0);
            if (top < view.contentY)
                view.contentY = Math.max(0, Math.min(top, most));
            else if (top + item.height > view.contentY + view.height)
                view.contentY = Math.max(0, Math.min(top + item.height - view.height, most));
        }
        WheelHandler {
            onWheel: event => {
                const step = event.pixelDelta.y !== 0 ? event.pixelDelta.y
                                                      : event.angleDelta.y / 120 * 48;
                view.contentY = Math.max(0, Math.min(view.contentY - step,
                    Math.max(view.contentHeight - view.height, 0)));
            }
        }

        Repeater {
            id: tiles
            model: list.components
            ComponentTile {
                required property var model
                objectName: "tile_" + index
                preview: model.preview ?? ""
                name: model.name ?? ""
                description: model.description ?? ""
                selected: index === list.selected
                onClicked: at => list.picked(at)
                onActiveFocusChanged: {
                    if (activeFocus)
                        view.show(this);
                }
            }
        }
    }

    ScrollBars {
        objectName: "components_bars"
        x: 0
        y: 0
        width: list.width
        height: Math.max(list.height, 0)
        view: view
        vertical_policy: 0
        // The view is exactly as wide as its content: nothing to scroll sideways.
        horizontal_policy: 0
    }
}
