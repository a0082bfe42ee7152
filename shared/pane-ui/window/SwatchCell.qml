// A square of one colour in the colour palettes and previews: a thin grey border that turns dark
// and thicker under the pointer. Entering or leaving tells `hover_changed` first; then, entering
// with `tooltips_on`, the cell's `tooltip` goes to the window's hint bubble, anchored on the cell,
// and otherwise the bubble is hidden, whoever showed it. A click hides the bubble before
// `clicked`, so the bubble never outlives the choice it named. With `keyboard` the cell is a Tab
// stop: focused it is ringed like a hovered one, Return or Space picks it, and the arrows ask the
// palette through `step` for the cell beside it.
import QtQuick
import Corvella.Pane

Rectangle {
    id: cell

    property string tooltip: ""
    property bool tooltips_on: true
    property bool keyboard: false
    readonly property bool hovered: touch.containsMouse
    readonly property bool marked: hovered || activeFocus

    signal clicked()
    signal hover_changed(bool hovered)
    signal step(int columns, int rows)

    width: 20
    height: 20
    radius: 2
    border.width: marked ? 2 : 1
    border.color: marked ? "#242424" : "#E0E0E0"
    activeFocusOnTab: keyboard
    Accessible.role: Accessible.Button
    Accessible.name: tooltip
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

    function hide_hint() {
        HintState.shown = false;
        HintState.expanded = false;
    }

    MouseArea {
        id: touch
        anchors.fill: parent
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
