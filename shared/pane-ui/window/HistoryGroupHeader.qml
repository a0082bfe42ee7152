// The grey age-group name ("Today", "Older", ...) above the first saved chat of its group: a 30 px
// slot whose 26 px label is bottom-aligned 10 in from the left, so the name stands just above the
// row it heads. It shows the group as the chat store names it, never wrapped.
import QtQuick
import Corvella.Pane

Item {
    id: header

    property string group: ""

    height: 30

    Text {
        objectName: "group_label"
        textFormat: Text.PlainText
        x: 10
        y: 0
        width: Math.max(header.width - 10, 0)
        height: 26
        text: header.group
        font.family: "Segoe UI"
        font.pixelSize: 11
        font.weight: 600
        color: "#767676"
        verticalAlignment: Text.AlignBottom
        wrapMode: Text.NoWrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
