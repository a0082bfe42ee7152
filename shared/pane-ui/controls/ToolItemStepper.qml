// The number stepper of a tool entry: minus, the entry's value and plus in a white box 26 high.
// It computes nothing: the buttons ask the entry to step, and the program answers with a new
// record.
import QtQuick
import Corvella.Pane

Rectangle {
    id: stepper

    // The ToolItem this stepper belongs to.
    required property Item tool
    readonly property toolItemData item: tool.item

    x: 0
    y: 2
    width: tool.width
    height: 26
    color: "#FFFFFF"
    border.width: 1
    border.color: "#D1D1D1"
    radius: 4

    BoxRow {
        anchors.fill: parent
        padding_left: 1
        padding_right: 1
        spacing: 0

        Item {
            id: minus_cell
            objectName: "minus_cell"
            height: 26
            BoxCell.min_width: 20
            BoxCell.preferred_width: 20
            BoxCell.max_width: 20
            BoxCell.horizontal_stretch: 0

            StepButton {
                objectName: "minus"
                x: 0
                y: 1
                text: "−"
                enabled: stepper.item.can_decrease
                tooltip: stepper.item.label + ": smaller"
                onClicked: stepper.tool.step(false)
            }
        }

        Text {
            id: value
            objectName: "value"
            textFormat: Text.PlainText
            height: 26
            text: stepper.item.text
            font.family: "Segoe UI"
            font.pixelSize: 12
            color: "#242424"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            BoxCell.horizontal_stretch: 1
            Accessible.role: Accessible.StaticText
            Accessible.name: text

            HintAnchor {
                x: 0
                y: 0
                width: value.width
                height: 26
                hint_text: stepper.item.label
                hint_title: stepper.item.detail
            }
        }

        Item {
            id: plus_cell
            objectName: "plus_cell"
            height: 26
            BoxCell.min_width: 20
            BoxCell.preferred_width: 20
            BoxCell.max_width: 20
            BoxCell.horizontal_stretch: 0

            StepButton {
                objectName: "plus"
                x: 0
                y: 1
                text: "+"
                enabled: stepper.item.can_increase
                tooltip: stepper.item.label + ": larger"
                onClicked: stepper.tool.step(true)
            }
        }
    }
}
