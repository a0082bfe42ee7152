// One row of the pick-list popup: the row's label, 30 high; picking it reports the row's command.
import QtQuick

Rectangle {
    id: pick_row

    property string text: ""
    property string command: ""
    readonly property real min_width: Math.min(Math.ceil(label.implicitWidth), 12) + 24
    readonly property real preferred_width: Math.ceil(label.implicitWidth) + 24
    readonly property real max_width: 1e9
    readonly property real preferred_height: 30

    signal chosen(string command)

    height: 30
    radius: 4
    color: touch.pressed ? "#E0E0E0" : touch.containsMouse ? "#F0F0F0" : "transparent"
    Accessible.role: Accessible.MenuItem
    Accessible.name: text

    Text {
        id: label
        textFormat: Text.PlainText
        x: 12
        width: pick_row.width - 24
        height: 30
        text: pick_row.text
        font.family: "Segoe UI"
        font.pixelSize: 12
        color: "#242424"
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    MouseArea {
        id: touch
        anchors.fill: parent
        hoverEnabled: true
        Accessible.ignored: true
        onClicked: pick_row.chosen(pick_row.command)
    }
}
