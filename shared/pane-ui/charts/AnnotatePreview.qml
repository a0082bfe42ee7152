// The annotate preview's drawing area, 268 × 108: in drawing order the hit zones (one per
// category band; a hover tints it, a click picks an end of the span), the chart's bars (their
// opacity fades over 120 ms), six path layers (other series, measured series, strokes, arrows,
// highlighted strokes, highlighted arrows), the labels (centred, kept inside the area's width
// and below its top) and the ticks that mark the picked bands. Only the zones take the pointer.
import QtQuick
import Corvella.Pane

Item {
    id: area

    property var window_root: null
    readonly property bool horizontal: window_root ? window_root.preview_bars_horizontal : false

    width: 268
    height: 108

    function path_text(name) {
        return window_root ? window_root[name] : "";
    }

    Repeater {
        model: area.window_root ? area.window_root.preview_bars : null

        Rectangle {
            id: zone
            required property int index
            required property var model
            objectName: "preview_zone"
            x: model.x
            y: model.y
            width: model.width
            height: model.height
            radius: 3
            border.width: 0
            // Black at alpha 0x0A: the toolkit reads eight digits as alpha first.
            color: zone_touch.containsMouse ? "#0A000000" : "transparent"

            MouseArea {
                id: zone_touch
                x: 0
                y: 0
                width: zone.width
                height: zone.height
                enabled: zone.width > 0 && zone.height > 0
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                Accessible.ignored: true
                onClicked: {
                    if (area.window_root)
                        area.window_root.preview_bar_clicked(zone.index);
                }
            }
        }
    }

    Repeater {
        model: area.window_root ? area.window_root.preview_rects : null

        Item {
            id: bar
            required property var model
            objectName: "preview_rect"
            x: model.x
            y: model.y
            width: model.width
            height: Math.max(model.height, 1)
            opacity: model.opacity
            Behavior on opacity {
                NumberAnimation { duration: 120; easing.type: Easing.Linear }
            }

            Rectangle {
                x: 0
                y: 0
                width: bar.width
                height: bar.height
                color: bar.model.color
            }
        }
    }

    // The other series first, so that the measured series is drawn over them.
    Loader {
        objectName: "preview_path_1"
        active: area.path_text("preview_path_1") !== ""
        sourceComponent: PreviewPath {
            path: area.path_text("preview_path_1")
            stroke: "#C8C8C8"
            stroke_width: 1.5
        }
    }
    Loader {
        objectName: "preview_path_2"
        active: area.path_text("preview_path_2") !== ""
        sourceComponent: PreviewPath {
            path: area.path_text("preview_path_2")
            stroke: area.window_root ? area.window_root.preview_path_2_color : "transparent"
            stroke_width: 2
        }
    }
    Loader {
        objectName: "preview_path_3"
        active: area.path_text("preview_path_3") !== ""
        sourceComponent: PreviewPath {
            path: area.path_text("preview_path_3")
            stroke: "#8A8A8A"
            stroke_width: 1
        }
    }
    Loader {
        objectName: "preview_path_4"
        active: area.path_text("preview_path_4") !== ""
        sourceComponent: PreviewPath {
            path: area.path_text("preview_path_4")
            fill: "#8A8A8A"
        }
    }
    Loader {
        objectName: "preview_path_5"
        active: area.path_text("preview_path_5") !== ""
        sourceComponent: PreviewPath {
            path: area.path_text("preview_path_5")
            stroke: "#0F6B66"
            stroke_width: 1.5
        }
    }
    Loader {
        objectName: "preview_path_6"
        active: area.path_text("preview_path_6") !== ""
        sourceComponent: PreviewPath {
            path: area.path_text("preview_path_6")
            fill: "#0F6B66"
        }
    }

    Repeater {
        model: area.window_root ? area.window_root.preview_labels : null

        Rectangle {
            id: pill
            required property var model
            readonly property real text_width: Math.ceil(label_text.implicitWidth)
            readonly property real text_height: label_text.implicitHeight
            objectName: "preview_label"
            width: text_width + (model.boxed ? 10 : 2)
            height: text_height + (model.boxed ? 2 : 0)
            x: Math.max(0, Math.min(model.x - width / 2, 268 - width))
            y: Math.max(0, model.y - height / 2)
            radius: height / 2
            color: model.boxed ? "#FFFFFF" : "transparent"
            border.width: model.boxed ? 1 : 0
            border.color: "#0F6B66"

            Text {
                id: label_text
                x: (pill.width - pill.text_width) / 2
                y: (pill.height - pill.text_height) / 2
                textFormat: Text.PlainText
                text: pill.model.text
                font.family: "Segoe UI"
                font.pixelSize: 11
                font.weight: 600
                color: "#0F6B66"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    Repeater {
        model: area.window_root ? area.window_root.preview_bars : null

        Item {
            id: mark
            required property var model
            objectName: "preview_mark"
            x: area.horizontal ? 0 : model.x + model.width / 2 - 7
            y: area.horizontal ? model.y + model.height / 2 - 7 : 106
            width: 0
            height: 0
            // Clipped to its zero size, the tick shows only under a picked band.
            clip: !model.picked

            Rectangle {
                objectName: "preview_tick"
                x: 0
                y: 0
                width: area.horizontal ? 2 : 14
                height: area.horizontal ? 14 : 2
                radius: 1
                color: "#0F6B66"
            }
        }
    }
}
