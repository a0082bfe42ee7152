// The heading line of a palette section: 11 px, weight 600, grey.
import QtQuick

Text {
    textFormat: Text.PlainText
    font.family: "Segoe UI"
    font.pixelSize: 11
    font.weight: 600
    color: "#616161"
    height: implicitHeight
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
