// The round button over the transcript's lower edge while the user has scrolled away from the
// newest rows; a click asks the chat view to scroll to the end, which hides it again. The chat
// view places it (centred, 10 px above the area's bottom).
import QtQuick
import Corvella.Pane

Item {
    id: button

    signal clicked()

    width: 32
    height: 32
    // A stop of the keyboard's Tab: Return, Enter and Space click it.
    activeFocusOnTab: true
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                || event.key === Qt.Key_Space) {
            event.accepted = true;
            button.clicked();
        }
    }
    Accessible.role: Accessible.Button
    Accessible.name: "Jump to latest"

    PopupCard {
        width: 32
        height: 32
        radius: 16
    }

    Rectangle {
        objectName: "jump_face"
        width: 32
        height: 32
        radius: 16
        color: touch.pressed ? "#E0E0E0" : touch.containsMouse ? "#F0F0F0" : "transparent"
    }

    Image {
        x: 8
        y: 8
        width: 16
        height: 16
        sourceSize: Qt.size(16, 16)
        source: "image://icon/chat/arrow-down"
        Accessible.role: Accessible.Graphic
    }

    FocusRing {
        radius: 16
    }

    MouseArea {
        id: touch
        objectName: "jump_touch"
        width: 32
        height: 32
        hoverEnabled: true
        Accessible.ignored: true
        onClicked: button.clicked()
    }
}
