// The grey hint "Search chats" in the history's empty search box, right of its icon and centred in
// the box's 32 px. It takes no pointer input: a click on it reaches the text input beneath.
import QtQuick

Text {
    textFormat: Text.PlainText
    x: 32
    y: (32 - height) / 2
    text: "Search chats"
    font.family: "Segoe UI"
    font.pixelSize: 12
    color: "#767676"
    verticalAlignment: Text.AlignVCenter
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
