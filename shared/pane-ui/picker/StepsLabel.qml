// The step limit's label, one line in 600.
import QtQuick
import Corvella.Pane

Text {
    objectName: "steps_label"
    text: "Steps per message"
    textFormat: Text.PlainText
    font.pixelSize: 11
    font.weight: 600
    color: PickerPalette.text
    maximumLineCount: 1
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
