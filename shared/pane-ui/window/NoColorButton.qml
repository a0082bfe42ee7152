// The popover's first row while it colours fills or outlines: one wide button that takes the
// colour away, "No fill" for the fill (target 0) and "No outline" for anything else.
import QtQuick
import Corvella.Pane

Rectangle {
    id: button

    property int target: 0
    readonly property string label: target === 0 ? "No fill" : "No outline"

    signal chosen()

    width: 227
    height: 28
    radius: 4
    border.width: 1
    border.color: "#D1D1D1"
    color: touch.pressed ? "#E0E0E0" : touch.containsMouse || activeFocus ? "#F0F0F0" : "#FFFFFF"
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: label

    Keys.onPressed: event => {
        if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter
            && event.key !== Qt.Key_Space) {
            event.accepted = false;
            return;
        }
        event.accepted = true;
        button.choose();
    }

    function choose() {
        ColorTools.pick(button.target, ColorTools.choice(0, "#000000", 0, 0));
        button.chosen();
    }

    Text {
        objectName: "no_color_label"
        textFormat: Text.PlainText
        x: (button.width - width) / 2
        y: (button.height - height) / 2
        text: button.label
        font.family: "Segoe UI"
        font.pixelSize: 12
        color: "#242424"
        Accessible.ignored: true
    }
    MouseArea {
        id: touch
        anchors.fill: parent
        hoverEnabled: true
        Accessible.ignored: true
        onClicked: button.choose()
    }
}
