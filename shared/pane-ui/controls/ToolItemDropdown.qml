// The dropdown-style value field of a tool entry: the entry's value, cut with "…" when too long,
// and a chevron, in a white box whose border darkens under the pointer or while the menu is open.
// It only draws: the entry's own touch area above it takes the pointer.
import QtQuick
import Corvella.Pane

Rectangle {
    id: field

    // The ToolItem this field belongs to.
    required property Item tool

    x: 0
    y: 2
    width: tool.width
    height: 26
    color: "#FFFFFF"
    border.width: 1
    border.color: tool.hovered || tool.menu_open ? "#616161" : "#D1D1D1"
    radius: 4

    BoxRow {
        anchors.fill: parent
        padding_left: 8
        padding_right: 7
        spacing: 6

        Text {
            id: value
            objectName: "value"
            textFormat: Text.PlainText
            height: 26
            text: field.tool.item.text
            font.family: "Segoe UI"
            font.pixelSize: 12
            color: "#242424"
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            BoxCell.horizontal_stretch: 1
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Item {
            id: chevron_cell
            objectName: "chevron_cell"
            height: 26
            BoxCell.min_width: 8
            BoxCell.preferred_width: 8
            BoxCell.max_width: 8
            BoxCell.horizontal_stretch: 1

            Chevron {
                x: 0
                y: 10.5
            }
        }
    }
}
