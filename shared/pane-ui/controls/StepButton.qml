// A 20 × 24 push button with one glyph ("−" or "+") for the steppers: a light fill under the
// pointer, a darker one while pressed, a grey glyph while disabled, and a hover hint. A disabled
// button still shows its hint: the hint anchor's touch area stays enabled.
import QtQuick
import Corvella.Pane

Rectangle {
    id: button

    property string text: ""
    property string tooltip: ""
    property bool enabled: true

    signal clicked()

    width: 20
    height: 24
    radius: 3
    border.width: 0
    color: !button.enabled ? "#00000000"
                           : anchor.pressed ? "#E0E0E0"
                                            : anchor.has_hover ? "#F0F0F0" : "#00000000"
    BoxCell.min_width: 20
    BoxCell.preferred_width: 20
    BoxCell.max_width: 20
    BoxCell.horizontal_stretch: 0

    Text {
        id: label
        textFormat: Text.PlainText
        text: button.text
        font.pixelSize: 14
        color: button.enabled ? "#424242" : "#D1D1D1"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        x: (20 - width) / 2
        y: (24 - height) / 2
        Accessible.role: Accessible.StaticText
        Accessible.name: button.text
    }

    HintAnchor {
        id: anchor
        x: 0
        y: 0
        width: 20
        height: 24
        hint_text: button.tooltip
        onClicked: {
            if (button.enabled)
                button.clicked();
        }
    }
}
