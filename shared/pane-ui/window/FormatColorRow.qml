// One colour of the format colours strip: its fill, outline and text swatches side by side,
// filling the strip's 60-wide cell, each with the colour's name as its hint.
import QtQuick
import Corvella.Pane

Item {
    id: color_row

    property color color: "#000000"
    property string name: ""
    readonly property real preferred_height: 20
    readonly property var hint_words: ["Fill: ", "Outline: ", "Text: "]

    width: 60
    height: 20

    Repeater {
        model: 3
        ColorSwatch {
            required property int index
            x: index * 20
            target: index
            hint: color_row.hint_words[index] + color_row.name
            choice: ColorTools.choice(2, color_row.color, 0, 0)
        }
    }
}
