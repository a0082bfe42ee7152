// One row of the chart toolbar's "On the chart" list, 28 high: an icon, a label cut with "…",
// a grey detail and a remove button with a cross that shows while the pointer is over the row.
// The button's cell is always reserved, so the texts never move when it appears.
import QtQuick
import QtQuick.Shapes
import Corvella.Pane

Rectangle {
    id: row

    property onChartItem item
    // The pointer is over the row or over its remove button. (Black at alpha 0x10 is written
    // #10000000 here: the toolkit reads eight digits as alpha first.)
    readonly property bool hot: touch.containsMouse || remove_anchor.has_hover

    signal remove()
    signal hover_changed(bool hovered)

    height: 28
    radius: 4
    border.width: 0
    color: hot ? "#F0F0F0" : "transparent"

    // Tracks the pointer only; a click on the row does nothing. Its changes are reported too, so
    // that leaving the row straight from the row is heard, not only leaving the button.
    MouseArea {
        id: touch
        width: row.width
        height: 28
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
        Accessible.ignored: true
        onContainsMouseChanged: row.hover_changed(touch.containsMouse || remove_anchor.has_hover)
    }

    BoxRow {
        anchors.fill: parent
        padding_left: 6
        padding_right: 2
        spacing: 8

        Item {
            height: 28
            BoxCell.min_width: 16
            BoxCell.preferred_width: 16
            BoxCell.max_width: 16
            BoxCell.horizontal_stretch: 0

            Image {
                x: 0
                y: 6
                width: 16
                height: 16
                sourceSize.width: 16
                sourceSize.height: 16
                source: row.item.icon !== "" ? "image://icon/" + row.item.icon : ""
                Accessible.role: Accessible.Graphic
            }
        }

        Text {
            id: label
            objectName: "label"
            textFormat: Text.PlainText
            height: 28
            text: row.item.label
            font.family: "Segoe UI"
            font.pixelSize: 12
            color: "#242424"
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            BoxCell.horizontal_stretch: 1
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Text {
            id: detail
            objectName: "detail"
            textFormat: Text.PlainText
            height: 28
            text: row.item.detail
            font.family: "Segoe UI"
            font.pixelSize: 12
            color: "#616161"
            verticalAlignment: Text.AlignVCenter
            BoxCell.horizontal_stretch: 0
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Item {
            id: remove_cell
            objectName: "remove_cell"
            height: 28
            BoxCell.min_width: 24
            BoxCell.preferred_width: 24
            BoxCell.max_width: 24
            BoxCell.horizontal_stretch: 0

            Item {
                id: remove_layer
                objectName: "remove_layer"
                width: 24
                height: 28
                opacity: row.hot ? 1 : 0

                Rectangle {
                    id: face
                    objectName: "face"
                    width: 24
                    height: 28
                    radius: 4
                    color: remove_anchor.pressed ? "#E0E0E0"
                         : remove_anchor.has_hover ? "#10000000" : "transparent"

                    Shape {
                        x: 6
                        y: 8
                        width: 12
                        height: 12
                        antialiasing: true
                        Accessible.ignored: true

                        ShapePath {
                            strokeColor: "#616161"
                            strokeWidth: 1.3
                            fillColor: "transparent"
                            capStyle: ShapePath.RoundCap
                            PathSvg { path: "M3 3l6 6M9 3l-6 6" }
                        }
                    }

                    HintAnchor {
                        id: remove_anchor
                        x: 0
                        y: 0
                        width: 24
                        height: 28
                        hint_text: "Take it off the chart"
                        onClicked: row.remove()
                        onHas_hoverChanged: row.hover_changed(touch.containsMouse || remove_anchor.has_hover)
                    }
                }
            }
        }
    }
}
