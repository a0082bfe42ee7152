// A small link: an 11 px teal text with its own touch area, darker under the pointer.
import QtQuick

Text {
    id: link
    textFormat: Text.PlainText

    signal clicked()

    font.family: "Segoe UI"
    font.pixelSize: 11
    color: touch.containsMouse ? "#0B5753" : "#0F6B66"
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    MouseArea {
        id: touch
        anchors.fill: parent
        hoverEnabled: true
        Accessible.ignored: true
        onClicked: link.clicked()
    }
}
