// A choosable row of the composer's menu: its icon, label and grey detail, and at the right end
// the check mark of an entry that is on and the chevron of one that opens a sub-list. The
// background follows the pointer and the keyboard's highlighted row (`menu_highlight`); a
// disabled entry shows neither and takes no clicks. A click raises `activated` with the row's
// index. Labels and details name skills, commands and files: plain text.
import QtQuick
import Corvella.Pane

Item {
    id: entry

    property var item: null
    property int index: -1
    property real row_height: 28
    property real row_width: 0
    property real menu_width: 0

    signal activated(int index)

    readonly property color pressed_fill: "#E0E0E0"
    readonly property color hover_fill: "#F0F0F0"
    readonly property color icon_tint: "#424242"
    readonly property color disabled_tint: "#D1D1D1"
    readonly property color label_colour: "#242424"
    readonly property color back_label_colour: "#616161"
    readonly property color muted_colour: "#767676"

    readonly property string label: item ? item.label : ""
    readonly property string detail: item ? item.detail : ""
    readonly property string icon: item ? item.icon : ""
    readonly property real kind: item ? item.kind : 0
    readonly property bool checked: item ? item.checked : false
    readonly property bool enabled_entry: item ? item.enabled : false
    readonly property bool has_submenu: item ? item.has_submenu : false
    readonly property bool back_entry: Math.abs(entry.kind - 3) < 0.000001
    readonly property bool highlighted: entry.index === ComposerState.menu_highlight

    readonly property real trail: entry.has_submenu || entry.checked ? 28 : 8
    // The label's natural width, cut to the row's room before the trail: a narrow menu (a narrow
    // pane) ends a long label with an ellipsis inside the card, not past it.
    readonly property real label_width: Math.min(Math.ceil(label_text.implicitWidth),
        Math.max(0, (entry.menu_width - 4 - 4) - 32 - entry.trail))
    readonly property real detail_width:
        Math.max(0, (entry.menu_width - 4 - 4) - (entry.label_width + 32 + 8) - entry.trail)
    readonly property bool shows_chevron: entry.has_submenu

    width: entry.row_width
    height: entry.row_height

    // The icon's picture in the entry's tint (none for an entry without an icon).
    function tinted(icon, colour) {
        return icon === "" ? "" : "image://icon/" + icon + "?tint=" + colour.toString().substring(1);
    }

    Rectangle {
        objectName: "menu_entry_background"
        width: entry.menu_width - 8
        height: entry.row_height
        radius: 4
        border.width: 0
        color: !entry.enabled_entry ? "transparent"
             : touch.pressed ? entry.pressed_fill
             : touch.containsMouse ? entry.hover_fill
             : entry.highlighted ? entry.hover_fill
             : "transparent"
    }

    Image {
        objectName: "menu_entry_icon"
        x: 8
        y: (entry.row_height - 16) / 2
        width: 16
        height: 16
        sourceSize: Qt.size(16, 16)
        source: entry.tinted(entry.icon, entry.enabled_entry ? entry.icon_tint : entry.disabled_tint)
        Accessible.role: Accessible.Graphic
    }

    Text {
        id: label_text
        objectName: "menu_entry_label"
        textFormat: Text.PlainText
        text: entry.label
        x: 32
        y: (entry.row_height - height) / 2
        width: entry.label_width
        height: Math.ceil(implicitHeight)
        font.family: "Segoe UI"
        font.pixelSize: 12
        color: !entry.enabled_entry ? entry.muted_colour
             : entry.back_entry ? entry.back_label_colour : entry.label_colour
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.NoWrap
        elide: Text.ElideRight
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Text {
        objectName: "menu_entry_detail"
        textFormat: Text.PlainText
        text: entry.detail
        x: entry.label_width + 32 + 8
        y: (entry.row_height - height) / 2
        width: entry.detail_width
        height: Math.ceil(implicitHeight)
        font.family: "Segoe UI"
        font.pixelSize: 11
        color: entry.muted_colour
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.NoWrap
        elide: Text.ElideRight
        // A detail squeezed to nothing draws nothing (not even the ellipsis).
        visible: entry.detail_width > 0
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Loader {
        objectName: "menu_entry_chevron"
        active: entry.shows_chevron
        x: entry.menu_width - 4 - 4 - 22
        y: (entry.row_height - 14) / 2
        sourceComponent: Image {
            width: 14
            height: 14
            sourceSize: Qt.size(14, 14)
            source: "image://icon/chat/chevron-right?tint=616161"
            Accessible.role: Accessible.Graphic
        }
    }

    Image {
        objectName: "menu_entry_check"
        x: entry.menu_width - 4 - 4 - 24
        y: (entry.row_height - 16) / 2
        width: 16
        height: 16
        sourceSize: Qt.size(16, 16)
        source: "image://icon/chat/check?tint=0F6B66"
        opacity: entry.checked ? 1 : 0
        Accessible.role: Accessible.Graphic
    }

    MouseArea {
        id: touch
        objectName: "menu_entry_touch"
        width: entry.row_width
        height: entry.row_height
        enabled: entry.enabled_entry
        hoverEnabled: true
        onClicked: entry.activated(entry.index)
    }
}
