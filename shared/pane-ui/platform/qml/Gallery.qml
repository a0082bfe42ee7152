// A sample of what the interface draws, for pictures and snapshot tests: brushes, an elided
// cell, an icon, a model-driven list and an animation caught halfway (100 of 200 ms).
import QtQuick
import Corvella.Pane

Rectangle {
    id: gallery
    color: PaneTheme.background_brush

    Column {
        x: 16
        y: 16
        spacing: 12
        width: gallery.width - 32

        Text {
            textFormat: Text.PlainText
            text: "Gallery"
            font.family: "Segoe UI"
            font.pixelSize: 20
            font.bold: true
            color: "#1B1B1B"
        }

        // Brushes: the theme's accent, solid fills, a border, rounded corners, a translucent layer,
        // a gradient.
        Row {
            spacing: 8
            Rectangle { width: 48; height: 32; color: PaneTheme.accent_brush }
            Rectangle { width: 48; height: 32; color: "#0F6B66"; radius: 6 }
            Rectangle { width: 48; height: 32; color: "#FFF4CE"; border.color: "#C50F1F"; border.width: 2 }
            Rectangle { width: 48; height: 32; color: "#800078D4"; radius: 16 }
            Rectangle {
                width: 48
                height: 32
                gradient: Gradient {
                    GradientStop { position: 0.0; color: "#FFFFFF" }
                    GradientStop { position: 1.0; color: "#605E5C" }
                }
            }
        }

        // A box row too narrow for its text: the stretching text cell gives way and elides,
        // the fixed cells keep their sizes.
        Rectangle {
            width: 220
            height: 28
            color: "#F3F2F1"
            BoxRow {
                anchors.fill: parent
                padding_left: 8
                padding_right: 8
                spacing: 6
                Rectangle {
                    height: 12
                    color: PaneTheme.accent_brush
                    BoxCell.min_width: 4
                    BoxCell.max_width: 4
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    textFormat: Text.PlainText
                    text: "Quarterly revenue by region and product line"
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignVCenter
                    height: parent.height
                    BoxCell.horizontal_stretch: 1
                    font.family: "Segoe UI"
                    font.pixelSize: 13
                    color: PaneTheme.text_brush
                }
                Text {
                    textFormat: Text.PlainText
                    text: "Q4"
                    verticalAlignment: Text.AlignVCenter
                    height: parent.height
                    font.family: "Segoe UI"
                    font.pixelSize: 13
                    font.bold: true
                    color: "#605E5C"
                }
            }
        }

        // An icon drawn from its SVG at the size shown.
        Row {
            spacing: 8
            Image {
                width: 24
                height: 24
                sourceSize.width: 24
                sourceSize.height: 24
                source: "image://icon/gallery/check"
            }
            Text {
                textFormat: Text.PlainText
                text: "Icon from an SVG drawing"
                font.family: "Segoe UI"
                font.pixelSize: 13
                color: "#323130"
                anchors.verticalCenter: parent.verticalCenter
            }
        }

        // A list drawn from a model.
        Column {
            spacing: 2
            Repeater {
                model: ListModel {
                    ListElement { name: "Revenue"; value: 345 }
                    ListElement { name: "Costs"; value: 300 }
                    ListElement { name: "Margin"; value: 45 }
                }
                delegate: Rectangle {
                    required property string name
                    required property int value
                    required property int index
                    width: 240
                    height: 24
                    color: index % 2 === 0 ? "#FAF9F8" : "#FFFFFF"
                    Text {
                        textFormat: Text.PlainText
                        x: 8
                        anchors.verticalCenter: parent.verticalCenter
                        text: parent.name
                        font.family: "Calibri"
                        font.pixelSize: 14
                        color: "#201F1E"
                    }
                    Text {
                        textFormat: Text.PlainText
                        anchors.right: parent.right
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        text: parent.value
                        font.family: "Cambria"
                        font.pixelSize: 14
                        color: "#201F1E"
                    }
                }
            }
        }

        // An animation: the bar grows over 200 ms; the picture catches it at 100 ms.
        Rectangle {
            width: 200
            height: 12
            color: "#EDEBE9"
            Rectangle {
                id: bar
                height: parent.height
                color: "#0078D4"
                NumberAnimation on width {
                    from: 0
                    to: 200
                    duration: 200
                    running: true
                }
            }
        }
    }
}
