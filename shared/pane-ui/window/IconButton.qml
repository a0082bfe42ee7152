// A 32 × 32 icon button: a 20 × 20 icon centred on a face that greys under the pointer and while
// pressed or checked. Its label is its hover hint and its accessible text. While not `available`
// it draws no face, dims its icon and ignores clicks, but still answers the hover: its hint then
// carries `disabled_hint` under the label, which is why it is not the toolkit's `enabled`
// (a disabled item hears no hover at all).
import QtQuick
import Corvella.Pane

Rectangle {
    id: button

    property string label: ""
    property string icon: ""
    property bool checked: false
    property bool available: true
    property string disabled_hint: ""

    signal clicked()

    width: 32
    height: 32
    radius: 4
    color: !available ? "transparent"
         : touch.pressed || checked ? "#E0E0E0" : touch.has_hover ? "#F0F0F0" : "transparent"

    Image {
        objectName: "icon"
        x: (button.width - 20) / 2
        y: (button.height - 20) / 2
        width: 20
        height: 20
        opacity: button.available ? 1 : 0.4
        sourceSize: Qt.size(20, 20)
        source: button.icon === "" ? "" : "image://icon/" + button.icon
        // Assistive technology reads the button as its icon, named by the label.
        Accessible.role: Accessible.Graphic
        Accessible.name: button.label
    }

    HintAnchor {
        id: touch
        objectName: "touch"
        anchors.fill: parent
        hint_text: button.label
        hint_title: button.available ? "" : button.disabled_hint
        onClicked: {
            if (!button.available)
                return;
            HintState.shown = false;
            HintState.expanded = false;
            button.clicked();
        }
    }
}
