// A swatch button: a square of its colour (a crossed-out white square for no colour) that reports
// its choice for its target through ColorTools.pick, or through `clicked` when its user handles
// the choice itself. The pointer entering it reports its name through `hovered`.
import QtQuick
import Corvella.Pane

Rectangle {
    id: swatch

    property string name: ""
    property var choice: ColorTools.choice(2, "#000000", 0, 0)
    property int target: 0
    property real own_x: 0
    property bool picks: true

    signal clicked()
    signal hovered(string name)

    width: 20
    height: 20
    radius: 3
    color: choice.kind === 0 ? "#FFFFFF" : choice.color
    border.width: 1
    border.color: touch.containsMouse ? "#616161" : "#1A000000"
    Accessible.role: Accessible.Button
    Accessible.name: name

    Rectangle {
        visible: swatch.choice.kind === 0
        anchors.centerIn: parent
        width: 1
        height: Math.hypot(swatch.width, swatch.height) - 6
        rotation: 45
        color: "#C50F1F"
    }

    MouseArea {
        id: touch
        anchors.fill: parent
        hoverEnabled: true
        Accessible.ignored: true
        onContainsMouseChanged: {
            if (containsMouse)
                swatch.hovered(swatch.name);
        }
        onClicked: {
            if (swatch.picks)
                ColorTools.pick(swatch.target, swatch.choice);
            swatch.clicked();
        }
    }
}
