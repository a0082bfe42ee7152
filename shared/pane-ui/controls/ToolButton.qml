// A flat button 32 high: a 20 × 20 icon and a one-line label, lit under the pointer, dimmed when
// disabled, with a hover hint. As wide as its label + 42; the label is never cut.
import QtQuick
import Corvella.Pane

Rectangle {
    id: button

    property string text: ""
    // An icon id of the icon provider.
    property string icon: ""
    property string hint: ""
    property string hint_note: ""
    property bool enabled: true

    signal clicked()

    width: row.preferred_width
    height: 32
    radius: 4
    border.width: 0
    color: !button.enabled ? "transparent"
         : anchor.pressed ? "#E0E0E0"
         : anchor.has_hover ? "#F0F0F0" : "transparent"
    BoxCell.min_width: row.preferred_width
    BoxCell.preferred_width: row.preferred_width
    BoxCell.horizontal_stretch: 0
    BoxCell.min_height: Math.max(20, label.implicitHeight)
    BoxCell.preferred_height: Math.max(20, label.implicitHeight)
    BoxCell.vertical_stretch: 0

    BoxRow {
        id: row
        width: button.width
        height: 32
        padding_left: 6
        padding_right: 10
        spacing: 6

        Item {
            height: 32
            BoxCell.min_width: 20
            BoxCell.preferred_width: 20
            BoxCell.max_width: 20
            BoxCell.horizontal_stretch: 0

            Item {
                objectName: "icon_layer"
                x: 0
                y: 6
                width: 20
                height: 20
                opacity: button.enabled ? 1.0 : 0.3

                Image {
                    width: 20
                    height: 20
                    sourceSize.width: 20
                    sourceSize.height: 20
                    source: button.icon !== "" ? "image://icon/" + button.icon : ""
                    Accessible.role: Accessible.Graphic
                }
            }
        }

        Text {
            id: label
            objectName: "label"
            textFormat: Text.PlainText
            height: 32
            text: button.text
            font.family: "Segoe UI"
            font.pixelSize: 13
            color: button.enabled ? "#242424" : "#616161"
            verticalAlignment: Text.AlignVCenter
            BoxCell.horizontal_stretch: 0
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    HintAnchor {
        id: anchor
        x: 0
        y: 0
        width: row.preferred_width
        height: 32
        hint_text: button.hint
        hint_title: button.hint_note
        onClicked: {
            if (button.enabled)
                button.clicked();
        }
    }
}
