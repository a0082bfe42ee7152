// One chip of the composer's text: an 18 px rounded label with its icon, drawn under the text
// over its token (a run of no-break spaces) where the composer places it. Hovering it swaps the
// icon for a dismiss cross and asks the window's hint bubble for the row's hint; a click withdraws
// the hint first and then raises `remove`. A busy chip's icon pulses, a failed one is red.
import QtQuick
import Corvella.Pane

Item {
    id: chip

    // The chip's ComposerChipRow and its index in ComposerState.chip_rows.
    property var row: null
    property int index: 0
    // Where the composer placed it, in the text's own coordinates.
    property real chip_x: 0
    property real chip_y: 0
    property real chip_width: 0
    readonly property real chip_height: 18
    // Follows the composer's count of the user's caret moves.
    property int edit_count: 0
    signal remove()

    readonly property int look: row ? row.state : 0
    readonly property bool failed: look === 2
    readonly property string hint: row ? row.hint : ""
    readonly property color ink: failed ? "#C50F1F" : "#0F6B66"
    readonly property string ink_name: failed ? "C50F1F" : "0F6B66"
    readonly property bool hovered: touch.containsMouse
    // The chip's top-left corner in window coordinates, for the hint's anchor.
    readonly property point absolute_position: window_position()
    function window_position() {
        void (x + y + width + height);
        const p = chip.mapToItem(null, 0, 0);
        return Qt.point(p.x, p.y);
    }
    // The busy pulse, one every 1.2 s; the clock is read only while it runs, so a settled chip
    // keeps no frame timer armed.
    readonly property real icon_opacity: hovered ? 0
        : look === 1 ? 0.35 + 0.65 * Math.abs(Math.sin(AnimationClock.ms * 0.15 * Math.PI / 180))
        : 1

    x: chip_x
    y: chip_y
    width: chip_width
    height: chip_height

    Rectangle {
        objectName: "chip_face"
        width: chip.chip_width
        height: 18
        radius: 4
        border.width: 1
        color: chip.failed ? Qt.rgba(0xC5 / 255, 0x0F / 255, 0x1F / 255, 0.08) : "#E8F3F2"
        border.color: Qt.rgba(chip.ink.r, chip.ink.g, chip.ink.b, 0.2)
    }

    Item {
        width: Math.max(chip.chip_width, 0)
        height: 18
        clip: true

        Image {
            objectName: "chip_icon"
            x: 5
            y: 3
            width: 12
            height: 12
            sourceSize: Qt.size(12, 12)
            source: chip.row && chip.row.icon !== ""
                    ? "image://icon/" + chip.row.icon + "?tint=" + chip.ink_name : ""
            opacity: chip.icon_opacity
            Accessible.role: Accessible.Graphic
        }
        Image {
            objectName: "chip_cross"
            x: 5
            y: 3
            width: 12
            height: 12
            sourceSize: Qt.size(12, 12)
            source: "image://icon/pane/close?tint=" + chip.ink_name
            opacity: chip.hovered ? 1 : 0
            Accessible.role: Accessible.Graphic
        }
        Text {
            objectName: "chip_label"
            textFormat: Text.PlainText
            x: 20
            y: (18 - height) / 2
            width: Math.max(chip.chip_width - 23, 0)
            height: Math.max(implicitHeight, 0)
            text: chip.row ? chip.row.label : ""
            font.family: "Segoe UI"
            font.pixelSize: 12
            color: chip.ink
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        MouseArea {
            id: touch
            objectName: "chip_touch"
            width: chip.chip_width
            height: 18
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            Accessible.ignored: true
            onContainsMouseChanged: {
                if (containsMouse && chip.hint !== "") {
                    const p = chip.absolute_position;
                    HintState.source = chip;
                    HintState.text = chip.hint;
                    HintState.title = "";
                    HintState.anchor_x = p.x;
                    HintState.anchor_y = p.y;
                    HintState.anchor_width = chip.chip_width;
                    HintState.anchor_height = chip.chip_height;
                    HintState.expanded = false;
                    HintState.shown = true;
                } else {
                    HintState.shown = false;
                    HintState.expanded = false;
                }
            }
            onClicked: {
                HintState.shown = false;
                HintState.expanded = false;
                chip.remove();
            }
        }
    }
}
