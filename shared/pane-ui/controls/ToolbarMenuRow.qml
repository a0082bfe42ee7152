// One row of the chart toolbar's drop-down menus, 30 high: an icon, a label cut with "…" when
// too long, and at its end either the side text or an on/off switch (`alternate`). A disabled
// row is dimmed, ignores clicks and gives its reason as a hover hint. The switch only draws the
// record's state; a click anywhere on the row is the row's click.
import QtQuick
import Corvella.Pane

Rectangle {
    id: row

    property toolbarMenuEntry entry
    readonly property bool hovered: anchor.has_hover

    signal clicked()
    signal hover_changed(bool hovered)

    height: 30
    radius: 4
    border.width: 0
    color: !entry.enabled ? "transparent"
         : anchor.pressed ? "#E0E0E0"
         : anchor.has_hover ? "#F0F0F0" : "transparent"

    Item {
        id: layer
        objectName: "layer"
        width: row.width
        height: 30
        opacity: row.entry.enabled ? 1.0 : 0.4

        BoxRow {
            id: cells
            anchors.fill: parent
            padding_left: 6
            padding_right: 8
            spacing: 8

            Item {
                id: icon_cell
                height: 30
                BoxCell.min_width: 20
                BoxCell.preferred_width: 20
                BoxCell.max_width: 20
                BoxCell.horizontal_stretch: 0
                BoxCell.min_height: 20
                BoxCell.preferred_height: 20

                Image {
                    x: 0
                    y: 5
                    width: 20
                    height: 20
                    sourceSize.width: 20
                    sourceSize.height: 20
                    source: row.entry.icon !== "" ? "image://icon/" + row.entry.icon : ""
                    Accessible.role: Accessible.Graphic
                }
            }

            Text {
                id: label
                objectName: "label"
                textFormat: Text.PlainText
                height: 30
                text: row.entry.label
                font.family: "Segoe UI"
                font.pixelSize: 12
                color: "#242424"
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                BoxCell.horizontal_stretch: 1
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Loader {
                id: side_text
                active: !row.entry.alternate
                visible: active
                BoxCell.min_width: item ? Math.ceil(item.implicitWidth) : 0
                BoxCell.preferred_width: item ? Math.ceil(item.implicitWidth) : 0
                BoxCell.horizontal_stretch: 0
                BoxCell.min_height: item ? item.implicitHeight : 0
                BoxCell.preferred_height: item ? item.implicitHeight : 0
                sourceComponent: Text {
                    objectName: "side_text"
                    textFormat: Text.PlainText
                    text: row.entry.side_text
                    font.family: "Segoe UI"
                    font.pixelSize: 12
                    font.weight: 600
                    verticalAlignment: Text.AlignVCenter
                    color: anchor.has_hover && row.entry.enabled ? "#0F6B66" : "#616161"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            Loader {
                id: switch_cell
                active: row.entry.alternate
                visible: active
                BoxCell.min_width: 26
                BoxCell.preferred_width: 26
                BoxCell.max_width: 26
                BoxCell.horizontal_stretch: 1
                BoxCell.min_height: 14
                BoxCell.preferred_height: 14
                BoxCell.vertical_stretch: 1
                sourceComponent: Item {
                    objectName: "switch"
                    Accessible.ignored: true

                    Rectangle {
                        id: track
                        objectName: "track"
                        x: 0
                        y: 8
                        width: 26
                        height: 14
                        radius: 7
                        color: row.entry.switch_on ? "#0F6B66" : "#D1D1D1"
                        Behavior on color {
                            ColorAnimation { duration: 120; easing.type: Easing.Linear }
                        }

                        Rectangle {
                            id: knob
                            objectName: "knob"
                            x: row.entry.switch_on ? 14 : 2
                            y: 2
                            width: 10
                            height: 10
                            radius: 5
                            color: "#FFFFFF"
                            Behavior on x {
                                NumberAnimation {
                                    duration: 120
                                    easing.type: Easing.Bezier
                                    easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    HintAnchor {
        id: anchor
        x: 0
        y: 0
        width: row.width
        height: 30
        hint_text: row.entry.enabled ? "" : row.entry.reason
        hint_title: ""
        onClicked: {
            if (row.entry.enabled)
                row.clicked();
        }
        onHas_hoverChanged: row.hover_changed(has_hover)
    }
}
