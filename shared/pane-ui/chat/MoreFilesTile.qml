// The attachment strip's last slot while it overflows: a badge counting the files without a chip
// ("+N"), "N more files" and "Show all" (with how many can't go, in red, when some can't).
import QtQuick
import Corvella.Pane

Rectangle {
    id: tile
    // Known by its name where its row is made again (a transcript drawing only the rows near its
    // area).
    objectName: "more_files_tile"

    property int more_count: 0
    property int rejected_count: 0
    property real chip_width: 0
    signal clicked()

    readonly property bool has_rejected: rejected_count > 0

    width: chip_width
    height: 44
    radius: 8
    color: touch.containsMouse ? "#F0F0F0" : "#FFFFFF"
    border.width: 1
    border.color: has_rejected ? "#C50F1F" : "#D1D1D1"
    // A stop of the keyboard's Tab: Return, Enter and Space click it.
    activeFocusOnTab: true
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                || event.key === Qt.Key_Space) {
            event.accepted = true;
            tile.clicked();
        }
    }

    MouseArea {
        id: touch
        objectName: "tile_touch"
        anchors.fill: parent
        hoverEnabled: true
        Accessible.ignored: true
        onClicked: tile.clicked()
    }
    Rectangle {
        x: 6
        y: 6
        width: 32
        height: 32
        radius: 6
        color: tile.rejected_count < 1 ? "#F3F3F3" : Qt.rgba(0xC5 / 255, 0x0F / 255, 0x1F / 255, 0.1)
        Text {
            objectName: "tile_badge"
            x: (32 - width) / 2
            y: (32 - height) / 2
            text: "+" + tile.more_count
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: 600
            color: tile.has_rejected ? "#C50F1F" : "#616161"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
    Text {
        objectName: "tile_first_line"
        x: 46
        y: 6
        width: Math.max(tile.chip_width - 54, 0)
        height: 17
        text: tile.more_count + " more files"
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: "#242424"
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Text {
        objectName: "tile_second_line"
        x: 46
        y: 23
        width: Math.max(tile.chip_width - 54, 0)
        height: 15
        text: tile.rejected_count === 0 ? "Show all"
            : tile.rejected_count === 1 ? "1 can't go · Show all"
            : tile.rejected_count + " can't go · Show all"
        textFormat: Text.PlainText
        font.pixelSize: 11
        color: tile.has_rejected ? "#C50F1F" : "#767676"
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    FocusRing {
        radius: 8
    }
}
