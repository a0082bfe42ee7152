// The empty history's way out of the deck filter: "Show all decks", 42 high.
import QtQuick
import Corvella.Pane

Item {
    height: 42

    Rectangle {
        id: face
        anchors.centerIn: parent
        width: Math.ceil(label.implicitWidth) + 24
        height: 28
        radius: 4
        color: touch.containsMouse ? "#F0F0F0" : "transparent"

        Text {
            id: label
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: "Show all decks"
            font.family: "Segoe UI"
            font.pixelSize: 12
            color: "#0F6B66"
        }
        MouseArea {
            id: touch
            anchors.fill: parent
            hoverEnabled: true
            Accessible.ignored: true
            onClicked: ChatList.deck_scope = 1
        }
    }
}
