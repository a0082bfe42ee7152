// The annotate menu's series chips: "Of" and one chip per series that the annotation can
// measure, the measured one selected (teal outline, light teal face, bold label). A chip is its
// label's width plus 33 (a label wider than 72 is cut with "…"); clicking any chip asks the
// window to measure that series; an unselected chip offers "Measure " and the series' name.
import QtQuick
import Corvella.Pane

BoxRow {
    id: measure_row

    property var window_root: null
    property QtObject choices: null

    padding_left: 4
    padding_right: 4
    padding_top: 0
    padding_bottom: 4
    spacing: 4
    alignment: BoxRow.Start

    Text {
        objectName: "measure_of"
        textFormat: Text.PlainText
        text: "Of"
        font.family: "Segoe UI"
        font.pixelSize: 11
        color: "#767676"
        verticalAlignment: Text.AlignVCenter
        BoxCell.horizontal_stretch: 0
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Repeater {
        model: measure_row.choices

        Rectangle {
            id: chip
            required property int index
            required property var model
            readonly property bool selected: measure_row.window_root !== null
                                             && measure_row.window_root.measure_index === index
            readonly property string label_text: model.label
            readonly property real natural: Math.ceil(chip_metrics.advanceWidth)
            readonly property real least: Math.min(natural, Math.ceil(ellipsis_metrics.advanceWidth))

            objectName: "measure_chip"
            height: 24
            radius: 12
            border.width: 1
            border.color: selected ? "#0F6B66" : "#E0E0E0"
            color: selected ? Qt.rgba(0x0F / 255, 0x6B / 255, 0x66 / 255, 0.1)
                 : chip_anchor.pressed ? "#E0E0E0"
                 : chip_anchor.has_hover ? "#F0F0F0" : "transparent"
            BoxCell.min_width: least + 33
            BoxCell.preferred_width: Math.max(least, Math.min(natural, 72)) + 33
            BoxCell.max_width: Math.max(least + 33, 105)
            BoxCell.horizontal_stretch: 1
            BoxCell.min_height: 24
            BoxCell.preferred_height: 24
            BoxCell.max_height: 24

            TextMetrics {
                id: chip_metrics
                font: chip_label.font
                text: chip.label_text
            }
            TextMetrics {
                id: ellipsis_metrics
                font: chip_label.font
                text: "…"
            }

            Rectangle {
                objectName: "measure_swatch"
                x: 8
                y: 7.5
                width: 9
                height: 9
                radius: 2
                border.width: 1
                border.color: "#14000000"
                color: chip.model.color
            }

            Text {
                id: chip_label
                objectName: "measure_label"
                x: 23
                y: 0
                width: Math.max(chip.width - 33, 0)
                height: 24
                textFormat: Text.PlainText
                text: chip.label_text
                font.family: "Segoe UI"
                font.pixelSize: 11
                font.weight: chip.selected ? 600 : 400
                color: chip.selected ? "#242424" : "#616161"
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            HintAnchor {
                id: chip_anchor
                x: 0
                y: 0
                width: chip.width
                height: 24
                hint_text: chip.selected ? "" : "Measure " + chip.label_text
                onClicked: {
                    if (measure_row.window_root)
                        measure_row.window_root.measure_chosen(chip.index);
                }
            }
        }
    }
}
