// A 32 × 32 icon button: a 20 × 20 icon centred on a face that greys under the pointer and while
// pressed or checked. Its label is its hover hint and its accessible text.
import QtQuick
import Corvella.Pane

Rectangle {
    id: button

    property string label: ""
    property string icon: ""
    property bool checked: false

    signal clicked()

    width: 32
    height: 32
    radius: 4
    color: touch.pressed || checked ? "#E0E0E0" : touch.has_hover ? "#F0F0F0" : "transparent"
    Accessible.role: Accessible.Button
    Accessible.name: label

    Image {
        x: (button.width - 20) / 2
        y: (button.height - 20) / 2
        width: 20
        height: 20
        sourceSize: Qt.size(20, 20)
        source: button.icon === "" ? "" : "image://icon/" + button.icon
        Accessible.ignored: true
    }

    HintAnchor {
        id: touch
        objectName: "touch"
        anchors.fill: parent
        hint_text: button.label
        onClicked: button.clicked()
    }
}
