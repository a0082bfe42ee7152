// The grey "Search models" inside the picker's search box while its input is empty, centred in
// the 28 px box right of the magnifier. It takes no input.
import QtQuick
import Corvella.Pane

Text {
    x: 28
    y: (28 - height) / 2
    text: "Search models"
    font.pixelSize: 12
    color: PickerPalette.caption_text
    verticalAlignment: Text.AlignVCenter
    textFormat: Text.PlainText
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
