// The data sheet's flat text button: the label in the accent colour, a light grey ground under
// the pointer and a darker one while pressed. A stop of the keyboard's Tab: Return, Enter and
// Space click it, and a dark ring shows it has the keys.
import QtQuick
import Corvella.Pane

Rectangle {
    id: button

    property string text: ""
    signal clicked()

    y: 7
    width: label.width + 20
    height: 26
    radius: 4
    border.width: 0
    color: area.pressed ? "#E0E0E0" : (area.containsMouse ? "#F0F0F0" : "transparent")
    implicitWidth: label.width
    activeFocusOnTab: true
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                || event.key === Qt.Key_Space) {
            event.accepted = true;
            button.clicked();
        }
    }

    Text {
        id: label
        text: button.text
        textFormat: Text.PlainText
        color: "#0F6B66"
        font.family: "Segoe UI"
        font.pixelSize: 13
        width: Math.ceil(implicitWidth)
        height: implicitHeight
        x: (button.width - width) / 2
        y: (26 - height) / 2
        Accessible.role: Accessible.StaticText
        Accessible.name: button.text
    }
    MouseArea {
        id: area
        objectName: "sheet_button_area"
        anchors.fill: parent
        enabled: true
        hoverEnabled: true
        onClicked: button.clicked()
    }
    FocusRing {
        radius: 4
    }
}
