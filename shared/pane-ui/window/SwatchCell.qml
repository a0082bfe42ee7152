// A square of one colour in the colour palettes and previews: a thin grey border that turns dark
// and thicker under the pointer. Entering or leaving tells `hover_changed` first; then, entering
// with `tooltips_on`, the cell's `tooltip` goes to the window's hint bubble, anchored on the cell,
// and otherwise the bubble is hidden, whoever showed it. A click hides the bubble before
// `clicked`, so the bubble never outlives the choice it named. With `keyboard` the cell is a Tab
// stop (`take_keys` gives it the keys): a square at least 24 px each way around it, the pointer's
// and the keyboard's least target, so the stop is ringed at that size over a smaller cell (the
// palette's cells are 20 px, less in a narrow pane); focused, the cell is also bordered like a
// hovered one, Return or Space picks it, and the arrows ask the palette through `step` for the
// cell beside it.
import QtQuick
import Corvella.Pane

Rectangle {
    id: cell

    property string tooltip: ""
    property bool tooltips_on: true
    property bool keyboard: false
    readonly property bool hovered: touch.containsMouse
    readonly property bool marked: hovered || key_stop.activeFocus

    signal clicked()
    signal hover_changed(bool hovered)
    signal step(int columns, int rows)

    function take_keys() {
        key_stop.forceActiveFocus(Qt.TabFocusReason);
    }
    function hide_hint() {
        HintState.shown = false;
        HintState.expanded = false;
    }

    width: 20
    height: 20
    radius: 2
    border.width: marked ? 2 : 1
    border.color: marked ? "#242424" : "#E0E0E0"
    // The ring of the cell with the keys lies over its neighbours' edges.
    z: key_stop.activeFocus ? 1 : 0

    Item {
        // Unnamed: the cells of the palette's rows stand at the same places in rows of their own,
        // and a stop is told from another by itself.
        id: key_stop
        width: Math.max(24, cell.width)
        height: Math.max(24, cell.height)
        x: (cell.width - width) / 2
        y: (cell.height - height) / 2
        activeFocusOnTab: cell.keyboard
        Accessible.role: Accessible.Button
        Accessible.name: cell.tooltip
        // The focused cell names itself as a hovered one does.
        onActiveFocusChanged: cell.hover_changed(activeFocus)

        Keys.onPressed: event => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                || event.key === Qt.Key_Space) {
                cell.hide_hint();
                cell.clicked();
            } else if (event.key === Qt.Key_Left) {
                cell.step(-1, 0);
            } else if (event.key === Qt.Key_Right) {
                cell.step(1, 0);
            } else if (event.key === Qt.Key_Up) {
                cell.step(0, -1);
            } else if (event.key === Qt.Key_Down) {
                cell.step(0, 1);
            } else {
                event.accepted = false;
                return;
            }
            event.accepted = true;
        }

        Rectangle {
            objectName: "swatch_focus_ring"
            visible: key_stop.activeFocus
            width: key_stop.width
            height: key_stop.height
            radius: 4
            color: "transparent"
            border.width: 2
            border.color: "#242424"
        }

        // Over the cell itself: the pointer takes what it sees.
        MouseArea {
            id: touch
            x: (key_stop.width - cell.width) / 2
            y: (key_stop.height - cell.height) / 2
            width: cell.width
            height: cell.height
            hoverEnabled: true
            Accessible.ignored: true
            onContainsMouseChanged: {
                cell.hover_changed(containsMouse);
                if (containsMouse && cell.tooltips_on) {
                    const p = cell.mapToItem(null, 0, 0);
                    HintState.source = cell;
                    HintState.title = "";
                    HintState.text = cell.tooltip;
                    HintState.anchor_x = p.x;
                    HintState.anchor_y = p.y;
                    HintState.anchor_width = cell.width;
                    HintState.anchor_height = cell.height;
                    HintState.shown = true;
                    HintState.expanded = false;
                } else {
                    cell.hide_hint();
                }
            }
            onClicked: {
                cell.hide_hint();
                cell.clicked();
            }
        }
    }
}
