// A section heading of the composer's menu: small grey text on one line, never shortened (a
// heading wider than the menu runs past it). The text names skills and files: plain text.
import QtQuick

Text {
    id: heading

    property string label: ""
    property real row_height: 24
    property real menu_width: 0

    textFormat: Text.PlainText
    text: heading.label
    x: 8
    y: (heading.row_height - heading.height) / 2
    width: heading.menu_width - 4 - 4 - 16
    height: Math.ceil(heading.implicitHeight)
    font.family: "Segoe UI"
    font.pixelSize: 11
    color: "#767676"
    horizontalAlignment: Text.AlignLeft
    verticalAlignment: Text.AlignVCenter
    wrapMode: Text.NoWrap
    elide: Text.ElideNone
    Accessible.role: Accessible.StaticText
    Accessible.name: heading.text
}
