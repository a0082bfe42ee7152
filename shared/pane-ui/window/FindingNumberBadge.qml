// The number of a template check finding in a small tag: outlined while the finding is open,
// filled teal once it is fixed. The embedder gives it its size; the number keeps its natural
// width and stays centred, so a wide number overhangs the frame on both sides rather than shrink.
import QtQuick

Rectangle {
    id: badge

    property int number: 0
    property bool on: false

    implicitWidth: number_text.width
    implicitHeight: number_text.height
    radius: 2
    border.width: 1
    color: on ? "#0F6B66" : "#FFFFFF"
    border.color: on ? "#0F6B66" : "#D1D1D1"

    Text {
        id: number_text
        objectName: "badge_number"
        textFormat: Text.PlainText
        x: (badge.width - width) / 2
        y: (badge.height - height) / 2
        width: Math.ceil(implicitWidth)
        height: Math.ceil(implicitHeight)
        // Decimal with a plain minus sign, never grouped.
        text: String(badge.number)
        font.family: "Segoe UI"
        font.pixelSize: 11
        font.weight: 600
        color: badge.on ? "#FFFFFF" : "#242424"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
