// Places the model picker above the composer: indented 12 px on both sides of the chat view, at
// most 420 px high and never taller than the message area less 8, its bottom 4 px below the
// message area like the composer's menu. A message area too short for the picker's search row and
// a few rows (a short pane) gives it up to `least_height` of the whole view instead, over the
// composer, its top 4 below the view's. Made fresh at every opening, it gives the picker the
// keyboard focus.
import QtQuick
import Corvella.Pane

Item {
    id: popup

    // The chat view's width and the height of its message area.
    property real view_width: 0
    property real area_height: 0
    // The chat view's height, and how far below its top the message area starts.
    property real view_height: Infinity
    property real area_top: 0
    readonly property real least_height: 160

    readonly property real picker_height: Math.max(0, Math.min(420, Math.max(
        popup.area_height - 8, Math.min(popup.least_height, popup.view_height - 8))))

    x: 12
    y: Math.max(popup.area_height - popup.picker_height + 4, 4 - popup.area_top)
    width: popup.view_width - 24
    height: popup.picker_height

    ModelPicker {
        id: frame
        objectName: "model_picker_frame"
        width: popup.width
        height: popup.height
    }

    // Every opening starts with the focus in the picker's search input.
    Component.onCompleted: frame.start()
}
