// The welcome shown on the Chat page to someone who has not signed in yet.
import QtQuick

Rectangle {
    id: welcome

    color: "#FFFFFF"

    // The welcome stands over the chat page: presses, hovers and the wheel stop here, so nothing
    // of the chat beneath (a suggestion, the composer) can be reached before signing in.
    MouseArea {
        x: 0
        y: 0
        width: welcome.width
        height: welcome.height
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: (wheel) => wheel.accepted = true
    }

    Column {
        x: 24
        y: Math.max((welcome.height - height) / 2, 24)
        width: Math.max(welcome.width - 48, 0)
        spacing: 8

        Text {
            textFormat: Text.PlainText
            width: parent.width
            text: "Welcome to Corvella"
            font.family: "Segoe UI"
            font.pixelSize: 15
            font.weight: 600
            color: "#242424"
            horizontalAlignment: Text.AlignHCenter
        }
        Text {
            textFormat: Text.PlainText
            width: parent.width
            text: "Sign in to chat about your deck."
            font.family: "Segoe UI"
            font.pixelSize: 12
            color: "#616161"
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
    }
}
