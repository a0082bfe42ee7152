// The dark ring a control draws around itself while it has the keys (reached by Tab): 2 px,
// `inset` inside the control's edges (negative: outside them), with the control's corners.
import QtQuick

Rectangle {
    property Item control: parent
    property real inset: 0
    objectName: "focus_ring"
    visible: control !== null && control.activeFocus
    x: inset
    y: inset
    width: Math.max((control ? control.width : 0) - 2 * inset, 0)
    height: Math.max((control ? control.height : 0) - 2 * inset, 0)
    color: "transparent"
    border.width: 2
    border.color: "#242424"
}
