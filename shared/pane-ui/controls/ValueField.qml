// A read-only value box, 22 high, centred in the field's height: the value right-aligned, a steady
// caret after it while the field is active, a grey unit last. Accent border while active, red
// while the value is not accepted. Its owner changes the strings; the field takes no input.
import QtQuick
import Corvella.Pane

Item {
    id: field

    property string text: ""
    property string unit: ""
    property bool wide: false
    property bool active: false
    property bool invalid: false
    property bool enabled: false

    width: wide ? 96 : 64
    implicitWidth: width
    implicitHeight: 22

    TextMetrics {
        id: unit_metrics
        text: field.unit
        // 11.5 px: pixel sizes are whole, points at the 96 dpi of the logical pixels are not.
        font.pointSize: 11.5 * 72 / 96
    }

    Rectangle {
        id: box
        objectName: "box"
        x: 0
        y: (field.height - 22) / 2
        width: field.wide ? 96 : 64
        height: 22
        color: "#FFFFFF"
        radius: 3
        border.width: field.active || field.invalid ? 1.5 : 1
        border.color: field.invalid ? "#C50F1F" : field.active ? "#0F6B66" : "#D1D1D1"

        BoxRow {
            x: 0
            y: 0
            width: box.width
            height: 22
            padding_left: 6
            padding_right: 6
            spacing: 3
            alignment: BoxRow.End

            Text {
                objectName: "value"
                textFormat: Text.PlainText
                text: field.text
                font.pixelSize: 12
                color: field.enabled ? "#242424" : "#767676"
                horizontalAlignment: Text.AlignRight
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                wrapMode: Text.NoWrap
                BoxCell.horizontal_stretch: 0
                Accessible.role: Accessible.StaticText
                Accessible.name: field.text
            }

            Loader {
                objectName: "caret"
                active: field.active
                visible: active
                BoxCell.min_width: 1
                BoxCell.preferred_width: 0
                BoxCell.max_width: 1
                BoxCell.horizontal_stretch: 1
                BoxCell.min_height: 0
                BoxCell.preferred_height: 0
                sourceComponent: Item {
                    width: 1
                    height: 22
                    Rectangle {
                        x: 0
                        y: 4.5
                        width: 1
                        height: 13
                        color: "#242424"
                    }
                }
            }

            Loader {
                id: unit_cell
                objectName: "unit"
                active: field.unit !== ""
                visible: active
                BoxCell.min_width: Math.ceil(unit_metrics.advanceWidth)
                BoxCell.preferred_width: Math.ceil(unit_metrics.advanceWidth)
                BoxCell.horizontal_stretch: 0
                sourceComponent: Text {
                    textFormat: Text.PlainText
                    text: field.unit
                    // 11.5 px: pixel sizes are whole, points at the 96 dpi of the logical pixels are not.
                    font.pointSize: 11.5 * 72 / 96
                    color: "#767676"
                    verticalAlignment: Text.AlignVCenter
                    height: 22
                }
            }
        }
    }
}
