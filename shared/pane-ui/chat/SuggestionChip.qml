// A small clickable chip: a white box with a grey border and one line of 12 px text, light teal
// with a teal border and darker text under the pointer (the press changes only the fill). A press
// and release inside raises `clicked`; a release outside raises nothing. Its user gives it its
// width and x; it is 32 high. `min_width` and `preferred_width` are what it asks of a layout. A
// stop of the keyboard's Tab: Return, Enter and Space click it, a dark ring shows it has the keys.
import QtQuick
import Corvella.Pane

Rectangle {
    id: chip

    property string label: ""

    signal clicked()

    readonly property color rest_fill: "#FFFFFF"
    readonly property color lit_fill: "#E8F3F2"
    readonly property color rest_border: "#D1D1D1"
    readonly property color lit_border: "#0F6B66"
    readonly property color rest_text: "#242424"
    readonly property color lit_text: "#0B5753"

    readonly property bool hovered: touch.containsMouse
    readonly property bool pressed: touch.pressed
    // An elided label can shrink to its ellipsis; the 24 is the 12 px padding on either side.
    readonly property real label_natural_width: Math.ceil(label_text.implicitWidth)
    readonly property real label_min_width:
        Math.ceil(Math.min(label_text.implicitWidth, RichTextMeasure.plain_width("…", 12)))
    readonly property real min_width: label_min_width + 24
    readonly property real preferred_width: Math.max(label_min_width, label_natural_width) + 24

    height: 32
    radius: 4
    activeFocusOnTab: true
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                || event.key === Qt.Key_Space) {
            event.accepted = true;
            chip.clicked();
        }
    }
    border.width: 1
    color: pressed || hovered ? lit_fill : rest_fill
    border.color: hovered ? lit_border : rest_border
    BoxCell.min_width: min_width
    BoxCell.preferred_width: preferred_width
    BoxCell.horizontal_stretch: 0

    Text {
        id: label_text
        objectName: "chip_label"
        x: 12
        y: 0
        width: Math.max(0, chip.width - 24)
        height: 32
        textFormat: Text.PlainText
        text: chip.label
        font.pixelSize: 12
        color: chip.hovered ? chip.lit_text : chip.rest_text
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    FocusRing {
        radius: 4
    }

    MouseArea {
        id: touch
        objectName: "chip_touch"
        x: 0
        y: 0
        width: chip.width
        height: 32
        hoverEnabled: true
        Accessible.ignored: true
        onClicked: chip.clicked()
    }
}
