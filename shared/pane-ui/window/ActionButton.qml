// The pane's push button, 28 high: plain, primary (teal) or destructive (red). Its label sits in
// a one-cell row with 14 px on either side and is never elided; the button asks its parent's
// layout for the label's width + 28 and at least `min_width` (72; 0 lets it hug its label).
import QtQuick
import Corvella.Pane

Rectangle {
    id: button

    property string text: ""
    property bool primary: false
    property bool destructive: false
    property real min_width: 72
    readonly property bool filled: primary || destructive
    // What the label row asks for: the label's natural width + 28.
    readonly property real natural_width: Math.ceil(caption.implicitWidth) + 28
    // The width the button takes when its parent gives it none: what it asks, at least
    // `min_width`.
    readonly property real preferred_width: Math.max(min_width, natural_width)

    // With `wraps`, a label wider than the button breaks between words onto further lines
    // (`wrapped_height` high), never cut; its user gives the button the height.
    property bool wraps: false
    readonly property bool broken: wraps && natural_width > width + 0.5
    readonly property real wrapped_height: broken ? Math.ceil(wrapped_caption.implicitHeight) : 0

    signal clicked()

    width: preferred_width
    height: 28
    radius: 4
    BoxCell.min_width: preferred_width
    BoxCell.preferred_width: natural_width
    BoxCell.min_height: 28
    BoxCell.preferred_height: 28
    BoxCell.max_height: 28
    BoxCell.horizontal_stretch: 0
    color: destructive ? (touch.pressed ? Qt.darker("#C50F1F", 1.3)
                          : touch.containsMouse ? Qt.darker("#C50F1F", 1.15) : "#C50F1F")
         : primary ? (touch.pressed ? "#08443F" : touch.containsMouse ? "#0B5753" : "#0F6B66")
         : (touch.pressed ? "#E0E0E0" : touch.containsMouse ? "#F0F0F0" : "#FFFFFF")
    border.width: activeFocus ? 2 : filled ? 0 : 1
    border.color: activeFocus ? "#242424" : touch.containsMouse ? "#C7C7C7" : "#D1D1D1"
    // Disabled, it is faded, takes no pointer or keys and is no Tab stop.
    opacity: enabled ? 1 : 0.4
    // A stop of the keyboard's Tab; Return, Enter and Space press it.
    activeFocusOnTab: true
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            button.clicked();
            event.accepted = true;
        }
    }

    Text {
        id: wrapped_caption
        objectName: "wrapped_caption"
        visible: button.broken
        textFormat: Text.PlainText
        x: 14
        width: Math.max(button.width - 28, 0)
        y: (button.height - height) / 2
        text: button.text
        font: caption.font
        color: caption.color
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    BoxRow {
        id: label_row
        visible: !button.broken
        anchors.fill: parent
        padding_left: 14
        padding_right: 14

        Text {
            id: caption
            objectName: "caption"
            textFormat: Text.PlainText
            text: button.text
            font.family: "Segoe UI"
            font.pixelSize: 12
            font.weight: button.filled ? 600 : 400
            color: button.filled ? "#FFFFFF" : "#242424"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            BoxCell.min_height: 28
            BoxCell.max_height: 28
            // Assistive technology reads the button by its label.
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    MouseArea {
        id: touch
        anchors.fill: parent
        hoverEnabled: true
        Accessible.ignored: true
        onClicked: button.clicked()
    }
}
