// Up to five colours as a bar of 10 px stripes, 12 high, centred in the 30 px row, with a faint
// outline over them. The stripes keep their places whatever the count: a count above five leaves
// the rest of the bar empty inside the outline.
import QtQuick
import Corvella.Pane

Item {
    id: bar

    property menuEntry entry
    readonly property int count: entry.palette_count

    width: count * 10
    height: 30

    Rectangle {
        x: 0
        y: (30 - 12) / 2
        width: bar.count * 10
        height: 12
        radius: 2
        color: "transparent"
        border.width: 0

        Item {
            id: clip_box
            x: 0
            y: 0
            width: bar.count * 10
            height: 12
            clip: true

            BoxRow {
                x: 0
                y: 0
                width: clip_box.width
                height: 12
                spacing: 0
                padding: 0
                Repeater {
                    model: 5
                    Rectangle {
                        required property int index
                        objectName: "stripe_" + index
                        height: 12
                        // Only trailing stripes hide, so the shown ones never move.
                        visible: bar.count >= index + 1
                        color: bar.entry.palette[index] ?? "transparent"
                        BoxCell.min_width: 10
                        BoxCell.max_width: 10
                        BoxCell.horizontal_stretch: 1
                    }
                }
            }

            Rectangle {
                x: 0
                y: 0
                width: bar.count * 10
                height: 12
                radius: 2
                color: "transparent"
                border.width: 1
                border.color: "#18000000"
            }
        }
    }
}
