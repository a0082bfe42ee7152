// A push button 28 high, as wide as its caption + 28 and at least 72: plain, primary (teal) or
// destructive (red). Its parent's layout places it.
import QtQuick
import Corvella.Pane

Rectangle {
    id: button

    property string text: ""
    property bool primary: false
    property bool destructive: false
    readonly property real preferred_width: Math.max(72, Math.ceil(caption.implicitWidth) + 28)

    signal clicked()

    width: preferred_width
    height: 28
    radius: 4
    BoxCell.min_width: 72
    BoxCell.preferred_width: preferred_width
    BoxCell.max_width: preferred_width
    BoxCell.min_height: 28
    BoxCell.preferred_height: 28
    BoxCell.max_height: 28
    BoxCell.horizontal_stretch: 0
    color: destructive ? (touch.pressed ? "#A50D1A" : touch.containsMouse ? "#B10E1C" : "#C50F1F")
         : primary ? (touch.pressed ? "#08443F" : touch.containsMouse ? "#0B5753" : "#0F6B66")
         : (touch.pressed ? "#E0E0E0" : touch.containsMouse ? "#F0F0F0" : "#FFFFFF")
    border.width: activeFocus ? 2 : primary || destructive ? 0 : 1
    border.color: activeFocus ? "#242424" : touch.containsMouse ? "#C7C7C7" : "#D1D1D1"
    Accessible.role: Accessible.Button
    Accessible.name: text
    // A stop of the keyboard's Tab; Return, Enter and Space press it.
    activeFocusOnTab: true
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            button.clicked();
            event.accepted = true;
        }
    }

    Text {
        id: caption
        objectName: "caption"
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: button.text
        font.family: "Segoe UI"
        font.pixelSize: 12
        color: button.primary || button.destructive ? "#FFFFFF" : "#242424"
        Accessible.ignored: true
    }

    MouseArea {
        id: touch
        anchors.fill: parent
        hoverEnabled: true
        Accessible.ignored: true
        onClicked: button.clicked()
    }
}
