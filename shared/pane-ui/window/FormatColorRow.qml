// One colour of the format colours column: its fill, outline and text swatches side by side, 1
// apart, each labelled with where it puts the colour and the colour's name.
import QtQuick
import Corvella.Pane

Item {
    id: color_row

    property var color: ColorTools.choice(0, "#000000", 0, 0)
    property string name: ""
    readonly property var label_words: ["Fill: ", "Outline: ", "Text: "]

    width: 60
    height: 20

    Repeater {
        model: 3
        ColorSwatch {
            required property int index
            x: index * 21
            target: index
            hint: color_row.label_words[index] + color_row.name
            choice: color_row.color
        }
    }
}
