// A column of rows taller than its room: clipped, scrolled by the wheel (never past its end, even
// as the room grows; a step at most the room less 16, 24 at least; rows that fit leave the wheel to the area
// around them) and, while `follows_focus`, scrolled to bring the item inside it that has
// the keys into view, when the keys move and when its room changes.
import QtQuick
import Corvella.Pane

Flickable {
    id: scroller

    property bool follows_focus: true

    clip: contentHeight > height
    interactive: false
    boundsBehavior: Flickable.StopAtBounds

    // Scrolls the rows so that `item` (inside them) is in view, 4 clear of the edge it was past.
    function bring_into_view(item) {
        if (!item || scroller.height <= 0)
            return;
        const top = item.mapToItem(scroller.contentItem, 0, 0).y;
        const bottom = top + item.height;
        const most = Math.max(scroller.contentHeight - scroller.height, 0);
        if (top < scroller.contentY)
            scroller.contentY = Math.max(0, Math.min(top - 4, most));
        else if (bottom > scroller.contentY + scroller.height)
            scroller.contentY = Math.max(0, Math.min(bottom + 4 - scroller.height, most));
    }
    function keep_focus_in_view() {
        if (!scroller.follows_focus || !scroller.visible)
            return;
        const focused = scroller.Window.activeFocusItem;
        for (let at = focused; at; at = at.parent) {
            if (at === scroller.contentItem) {
                scroller.bring_into_view(focused);
                return;
            }
        }
    }

    readonly property Item focused_item: Window.activeFocusItem
    onFocused_itemChanged: scroller.keep_focus_in_view()
    onHeightChanged: {
        const most = Math.max(contentHeight - height, 0);
        if (contentY > most)
            contentY = most;
        // The rows are placed again as the next frame is laid out.
        Qt.callLater(scroller.keep_focus_in_view);
    }
    onWidthChanged: Qt.callLater(scroller.keep_focus_in_view)

    WheelHandler {
        enabled: scroller.contentHeight > scroller.height
        onWheel: event => {
            const turned = event.pixelDelta.y !== 0 ? event.pixelDelta.y
                                                    : event.angleDelta.y / 120 * 48;
            // A step is never longer than the room less 16, so that a room lower than a notch
            // still shows each row on the way.
            const most_step = Math.max(scroller.height - 16, 24);
            const step = Math.max(-most_step, Math.min(turned, most_step));
            scroller.contentY = Math.max(0, Math.min(scroller.contentY - step,
                Math.max(scroller.contentHeight - scroller.height, 0)));
        }
    }
}
