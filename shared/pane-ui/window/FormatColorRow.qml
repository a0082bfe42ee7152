// One colour of the format colours strip: its fill, outline and text swatches side by side,
// filling the strip's 60-wide cell.
import QtQuick
import Corvella.Pane

Item {
    id: color_row

    property color color: "#000000"
    property string name: ""
    readonly property real preferred_height: 20

    width: 60
    height: 20

    Repeater {
        model: 3
        ColorSwatch {
            required property int index
            x: index * 20
            width: 20
            height: 20
            target: index
            own_x: x
            name: color_row.name
            choice: ColorTools.choice(2, color_row.color, 0, 0)
        }
    }
}
