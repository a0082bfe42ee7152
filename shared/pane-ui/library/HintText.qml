// A setting's hint under its control: 11 px grey text, wrapped between words to its width.
import QtQuick

Text {
    textFormat: Text.PlainText
    font.family: "Segoe UI"
    font.pixelSize: 11
    color: "#767676"
    wrapMode: Text.WordWrap
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
