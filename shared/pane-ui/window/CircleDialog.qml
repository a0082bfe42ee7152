// "Arrange in a circle": the selected shapes around a circle of the fitted radius, clockwise or
// counterclockwise; `query` is its settings as the preview and the command take them.
import QtQuick
import Corvella.Pane

ArrangeDialog {
    id: dialog

    property alias direction_choice: direction.selected
    readonly property string query: "radius=" + number_text(ToolDialogState.circle_radius)
                                    + "&angle=" + number_text(ToolDialogState.circle_first_angle)
                                    + "&ccw=" + (direction.selected === 1 ? 1 : 0)

    title: "Arrange in a circle"
    description: "Places the selected shapes evenly around a circle."
    onApply_pressed: apply("cvCircle?" + query)

    NumberFieldRow {
        objectName: "radius_field"
        label: "Radius"
        value: ToolDialogState.circle_radius
        minimum: 1
        maximum: 2000
        onValue_edited: edited => ToolDialogState.circle_radius = edited
    }
    SegmentedChoice {
        id: direction
        objectName: "direction_choice"
        options: ["Clockwise", "Counterclockwise"]
        selected: ToolDialogState.circle_counterclockwise ? 1 : 0
    }
}
