// A square of one colour in the colour palettes and previews: a thin grey border that turns dark
// and thicker under the pointer. Entering or leaving tells `hover_changed` first; then, entering
// with `tooltips_on`, the cell's `tooltip` goes to the window's hint bubble, anchored on the cell,
// and otherwise the bubble is hidden, whoever showed it. A click hides the bubble before
// `clicked`, so the bubble never outlives the choice it named.
import QtQuick
import Corvella.Pane

Rectangle {
    id: cell

    property string tooltip: ""
    property bool tooltips_on: true
    readonly property bool hovered: touch.containsMouse

    signal clicked()
    signal hover_changed(bool hovered)

    width: 20
    height: 20
    radius: 2
    border.width: hovered ? 2 : 1
    border.color: hovered ? "#242424" : "#E0E0E0"
    Accessible.role: Accessible.Button
    Accessible.name: tooltip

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
