// "−" and "+" around a menu row's value. The buttons only ask: `stepped` carries false for "−"
// and true for "+"; the value changes on screen when the program updates the entry.
import QtQuick
import Corvella.Pane

BoxRow {
    id: stepper

    property menuEntry entry
    property real row_width: 240

    signal stepped(bool up)

    x: row_width - 116
    y: 0
    width: 108
    height: 30
    spacing: 2
    padding: 0

    Item {
        height: 30
        BoxCell.min_width: 20
        BoxCell.preferred_width: 20
        BoxCell.max_width: 20
        BoxCell.min_height: 24
        BoxCell.preferred_height: 24
        StepButton {
            objectName: "minus"
            x: 0
            y: 3
            text: "\u2212"
            tooltip: "Thinner"
            enabled: stepper.entry.enabled
            onClicked: stepper.stepped(false)
        }
    }

    Item {
        height: 30
        BoxCell.min_width: 64
        BoxCell.preferred_width: 64
        BoxCell.max_width: 64
        BoxCell.min_height: 22
        BoxCell.preferred_height: 22
        ValueField {
            objectName: "field"
            x: 0
            height: Math.min(Math.max(implicitHeight, 22), 30)
            y: Math.max((30 - height) / 2, 0)
            text: stepper.entry.value_text
            unit: stepper.entry.unit
            invalid: stepper.entry.value_error
            active: stepper.entry.value_active
            enabled: stepper.entry.enabled
        }
    }

    Item {
        height: 30
        BoxCell.min_width: 20
        BoxCell.preferred_width: 20
        BoxCell.max_width: 20
        BoxCell.min_height: 24
        BoxCell.preferred_height: 24
        StepButton {
            objectName: "plus"
            x: 0
            y: 3
            text: "+"
            tooltip: "Thicker"
            enabled: stepper.entry.enabled
            onClicked: stepper.stepped(true)
        }
    }
}
