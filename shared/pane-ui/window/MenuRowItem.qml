// One 30 px row of a small pop-up menu: a 16 px icon at (8, 7) and a one-line label from x 32,
// on a rounded face that turns #F0F0F0 under the pointer. `danger` draws icon and label red. The
// menu that holds it gives it its x, y and width; the label is width - 40 wide, neither wrapped
// nor elided. A stop of the keyboard's Tab: Return, Enter and Space click it, and it is lit and
// ringed while it has the keys.
import QtQuick
import Corvella.Pane

Rectangle {
    id: item

    property string label: ""
    // An icon id of the icon provider, drawn tinted.
    property string icon: ""
    property bool danger: false

    readonly property color ink: danger ? "#C50F1F" : "#424242"
    readonly property color label_colour: danger ? "#C50F1F" : "#242424"
    readonly property bool hovered: touch.containsMouse
    // The label's own height, as the renderer measures it on one line.
    readonly property real label_height: Math.max(caption.implicitHeight, 0)

    signal clicked()

    height: 30
    radius: 4
    color: hovered || activeFocus ? "#F0F0F0" : "transparent"
    activeFocusOnTab: true
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                || event.key === Qt.Key_Space) {
            event.accepted = true;
            item.clicked();
        }
    }

    FocusRing {
        radius: 4
    }

    Image {
        objectName: "menu_row_icon"
        x: 8
        y: 7
        width: 16
        height: 16
        sourceSize: Qt.size(16, 16)
        source: item.icon === "" ? ""
                : "image://icon/" + item.icon + "?tint=" + item.ink.toString().slice(1).toUpperCase()
    }
    Text {
        id: caption
        objectName: "menu_row_label"
        textFormat: Text.PlainText
        x: 32
        y: (30 - item.label_height) / 2
        width: item.width - 40
        height: item.label_height
        text: item.label
        font.family: "Segoe UI"
        font.pixelSize: 12
        color: item.label_colour
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.NoWrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    MouseArea {
        id: touch
        objectName: "menu_row_touch"
        width: item.width
        height: 30
        hoverEnabled: true
        Accessible.ignored: true
        onClicked: item.clicked()
    }
}
