// Places the model picker above the composer: indented 12 px on both sides of the chat view, at
// most 420 px high and never taller than the message area less 8, its bottom 4 px below the
// message area like the composer's menu.
import QtQuick
import Corvella.Pane

Item {
    id: popup

    // The chat view's width and the height of its message area.
    property real view_width: 0
    property real area_height: 0

    readonly property real picker_height: Math.min(popup.area_height - 8, 420)

    x: 12
    y: popup.area_height - popup.picker_height + 4
    width: popup.view_width - 24
    height: popup.picker_height

    ModelPicker {
        objectName: "model_picker_frame"
        width: popup.width
        height: popup.height
    }
}
