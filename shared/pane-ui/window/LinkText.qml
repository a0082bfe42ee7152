// A small link: an 11 px teal text with its own touch area, darker under the pointer. As a Tab
// stop (`tab_stop`) it shows a focus ring while it has the keys, and Return, Enter and Space
// click it.
import QtQuick

Text {
    id: link
    textFormat: Text.PlainText

    property bool tab_stop: true

    signal clicked()

    activeFocusOnTab: tab_stop
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                || event.key === Qt.Key_Space) {
            event.accepted = true;
            link.clicked();
        }
    }

    font.family: "Segoe UI"
    font.pixelSize: 11
    color: touch.containsMouse ? "#0B5753" : "#0F6B66"
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Rectangle {
        objectName: link.objectName + "_focus_ring"
        visible: link.activeFocus
        x: -3
        y: -1
        width: link.width + 6
        height: link.height + 2
        radius: 2
        color: "transparent"
        border.width: 2
        border.color: "#242424"
    }
    MouseArea {
        id: touch
        anchors.fill: parent
        hoverEnabled: true
        Accessible.ignored: true
        onClicked: link.clicked()
    }
}
