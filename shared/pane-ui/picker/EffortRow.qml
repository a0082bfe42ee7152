// The reasoning effort of the chat's model under the picker's list: a rule, the header "Effort"
// and "for " + the model's name (elided), and a grey track with one chip per choice sharing its
// width ("Auto" first). A click asks for that effort through `choose_effort`; which chip looks
// chosen is `selected_effort`, the index into `effort_choices` the program writes back.
import QtQuick
import Corvella.Pane

Item {
    id: row

    // The picker's state (a stand-in in the gallery).
    property QtObject picker_state: ModelPickerState

    readonly property real inner_width: Math.max(0, width - 16)

    implicitHeight: track.y + track.height
    implicitWidth: Math.max(header.min_width, track.min_width) + 16

    Rectangle {
        objectName: "effort_divider"
        x: 8
        width: row.inner_width
        height: 1
        color: PickerPalette.rule
    }
    Item {
        id: header
        objectName: "effort_header"
        readonly property real label_width: Math.ceil(label.implicitWidth)
        readonly property real min_width: label_width + Math.min(Math.ceil(model_text.implicitWidth),
                                                                 ellipsis.advanceWidth) + 8
        x: 8
        y: 1 + 4
        width: row.inner_width
        height: Math.max(label.implicitHeight, model_text.implicitHeight) + 2

        TextMetrics {
            id: ellipsis
            font: model_text.font
            text: "\u2026"
        }
        Text {
            id: label
            objectName: "effort_label"
            x: 4
            y: 2
            width: header.label_width
            text: "Effort"
            textFormat: Text.PlainText
            font.pixelSize: 11
            font.weight: 600
            color: PickerPalette.text
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            id: model_text
            objectName: "effort_model"
            x: label.x + label.width + 4
            y: 2
            width: Math.max(0, Math.min(Math.ceil(implicitWidth), header.width - x))
            text: "for " + picker_state.effort_model_name
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: PickerPalette.caption_text
            elide: Text.ElideRight
            maximumLineCount: 1
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
    Rectangle {
        id: track
        objectName: "effort_track"
        readonly property real min_width: chips.min_width + 4
        x: 8
        y: header.y + header.height + 4
        width: row.inner_width
        height: 26
        radius: 5
        color: PickerPalette.rail

        BoxRow {
            id: chips
            objectName: "effort_chips"
            width: track.width
            height: 26
            padding: 2
            spacing: 2

            Repeater {
                model: picker_state.effort_choices
                delegate: EffortChip {
                    objectName: "effort_chip_" + model.index
                    label: modelData
                    index: model.index
                    selected: picker_state.selected_effort === model.index
                    onClicked: picker_state.choose_effort(model.index)
                }
            }
        }
    }
}
