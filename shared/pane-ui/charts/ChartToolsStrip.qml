// The chart toolbar's strip while several of the program's charts are selected: how many, a
// divider, and the tools that act on all of them at once (Same scale, Same size, Align plots).
// It keeps no state: everything it shows follows the window's properties, and every press ends
// in one of the window's callbacks `same_scale(on)`, `same_size()` and `align_plots()`.
import QtQuick
import Corvella.Pane

BoxRow {
    id: strip

    property var window_root: null
    readonly property int chart_count: window_root ? window_root.chart_count : 0
    readonly property bool scale_on: window_root ? window_root.same_scale_on : false
    readonly property bool scale_enabled: window_root ? window_root.same_scale_enabled : false
    readonly property bool size_align_enabled: window_root ? window_root.size_align_enabled : false
    readonly property string not_enough: "Select two or more of Corvella's charts."
    readonly property string scale_hint_title: scale_on ? "Give each chart its own scale again"
                                                        : "Draw these charts at one scale"
    readonly property string scale_hint_description:
        !scale_enabled ? "Select two or more of Corvella's charts; a 100% chart keeps its own."
        : scale_on ? "" : "A value is as long in each, so they compare at a glance."
    readonly property real label_width: Math.ceil(count_label.implicitWidth)

    spacing: 1
    padding: 0
    alignment: BoxRow.Start
    height: 32

    component SameScaleMarker: Rectangle {
        x: 9
        y: 29
        height: 2
        radius: 1
        color: "#0F6B66"
        border.width: 0
    }

    Text {
        id: count_label
        objectName: "count_label"
        textFormat: Text.PlainText
        height: strip.height
        text: strip.chart_count + " charts"
        font.family: "Segoe UI"
        font.pixelSize: 12
        color: "#616161"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        BoxCell.min_width: strip.label_width + 18
        BoxCell.preferred_width: strip.label_width + 18
        BoxCell.max_width: strip.label_width + 18
        BoxCell.horizontal_stretch: 0
        BoxCell.min_height: 32
        BoxCell.preferred_height: 32
        BoxCell.max_height: 32
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    ToolbarDivider {
        objectName: "strip_divider"
        height: strip.height
        BoxCell.min_width: 9
        BoxCell.preferred_width: 9
        BoxCell.max_width: 9
        BoxCell.horizontal_stretch: 1
        BoxCell.min_height: 0
        BoxCell.preferred_height: 0
    }

    Rectangle {
        id: same_scale
        objectName: "same_scale"
        readonly property real label_width: Math.ceil(scale_label.implicitWidth)
        readonly property real preferred_width: label_width + 42

        width: preferred_width
        height: 32
        radius: 4
        border.width: 0
        color: !strip.scale_enabled ? "transparent"
             : scale_anchor.pressed ? "#E0E0E0"
             : strip.scale_on ? "#E8F3F2"
             : scale_anchor.has_hover ? "#F0F0F0" : "transparent"
        BoxCell.min_width: preferred_width
        BoxCell.preferred_width: preferred_width
        BoxCell.max_width: preferred_width
        BoxCell.horizontal_stretch: 0
        BoxCell.min_height: 20
        BoxCell.preferred_height: 32

        Item {
            x: 6
            y: 0
            width: 20
            height: 32

            Item {
                objectName: "same_scale_icon"
                x: 0
                y: 6
                width: 20
                height: 20
                opacity: strip.scale_enabled ? 1 : 0.3

                Image {
                    width: 20
                    height: 20
                    sourceSize.width: 20
                    sourceSize.height: 20
                    source: "image://icon/chart-tools/same-scale"
                    Accessible.role: Accessible.Graphic
                }
            }
        }

        Text {
            id: scale_label
            objectName: "same_scale_label"
            textFormat: Text.PlainText
            x: 32
            y: 0
            height: 32
            text: "Same scale"
            font.family: "Segoe UI"
            font.pixelSize: 12
            color: !strip.scale_enabled ? "#616161" : strip.scale_on ? "#0F6B66" : "#242424"
            verticalAlignment: Text.AlignVCenter
            horizontalAlignment: Text.AlignLeft
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Loader {
            objectName: "same_scale_marker"
            active: strip.scale_on && strip.scale_enabled
            sourceComponent: SameScaleMarker {
                width: same_scale.width - 18
            }
        }

        HintAnchor {
            id: scale_anchor
            objectName: "same_scale_anchor"
            x: 0
            y: 0
            width: same_scale.width
            height: 32
            hint_text: strip.scale_hint_title
            hint_title: strip.scale_hint_description
            onClicked: {
                if (strip.window_root && strip.scale_enabled)
                    strip.window_root.same_scale(!strip.scale_on);
            }
        }
    }

    ToolButton {
        objectName: "same_size"
        text: "Same size"
        icon: "chart-tools/same-size"
        hint: "Make every chart the size of the first selected"
        hint_note: strip.size_align_enabled
                   ? "Each keeps its top-left corner and its fonts; its plot is laid out again."
                   : strip.not_enough
        enabled: strip.size_align_enabled
        onClicked: {
            if (strip.window_root)
                strip.window_root.same_size();
        }
    }

    ToolButton {
        objectName: "align_plots"
        text: "Align plots"
        icon: "chart-tools/align-plots"
        hint: "Line the plots up with the first selected chart's"
        hint_note: strip.size_align_enabled
                   ? "Charts side by side get its plot's top and bottom; charts above or below, its left and right."
                   : strip.not_enough
        enabled: strip.size_align_enabled
        onClicked: {
            if (strip.window_root)
                strip.window_root.align_plots();
        }
    }
}
