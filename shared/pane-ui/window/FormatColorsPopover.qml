// The format colours strip beside the pane: "No fill" and "No outline", then one row per colour of
// the first group, the grey scale, the traffic lights and the recent colours, separated by
// dividers and packed from the top.
import QtQuick
import Corvella.Pane

Rectangle {
    id: strip

    property ModelCount recent: ModelCount { model: ColorTools.recent_colors }
    readonly property var recent_list: { void recent.count; return recent.values(); }

    width: 74
    color: "#FFFFFF"

    Rectangle {
        objectName: "format_strip_rule"
        x: 0
        y: 0
        width: 1
        height: strip.height
        color: "#E0E0E0"
    }

    Column {
        objectName: "format_strip_rows"
        x: 8
        y: 6
        width: 60
        spacing: 1

        Item {
            objectName: "no_colour_row"
            width: 60
            height: 20
            ColorSwatch {
                objectName: "no_fill"
                x: 0
                hint: "No fill"
                target: 0
                choice: ColorTools.choice(0, "#000000", 0, 0)
            }
            ColorSwatch {
                objectName: "no_outline"
                x: 21
                hint: "No outline"
                target: 1
                choice: ColorTools.choice(0, "#000000", 0, 0)
            }
        }
        StripDivider { width: 60 }
        // The first group: the plain theme colours, the first row of the theme cells.
        Repeater {
            model: ColorTools.theme_colors.slice(0, 10)
            FormatColorRow {
                required property int index
                required property var modelData
                color: modelData
                name: index < ColorTools.theme_color_labels.length
                      ? ColorTools.theme_color_labels[index] : ""
            }
        }
        StripDivider { width: 60 }
        Repeater {
            model: ColorTools.grey_colors
            FormatColorRow {
                required property int index
                required property var modelData
                color: modelData
                name: index < ColorTools.grey_names.length ? ColorTools.grey_names[index] : ""
            }
        }
        StripDivider { width: 60 }
        Repeater {
            model: ColorTools.traffic_colors
            FormatColorRow {
                required property int index
                required property var modelData
                color: modelData
                name: index < ColorTools.traffic_names.length ? ColorTools.traffic_names[index] : ""
            }
        }
        Loader {
            objectName: "recent_heading"
            active: strip.recent.count > 0
            width: 60
            height: active && item ? item.implicitHeight : 0
            sourceComponent: Text {
                textFormat: Text.PlainText
                text: "Recent"
                font.family: "Segoe UI"
                font.pixelSize: 10
                font.weight: 600
                color: "#616161"
            }
        }
        Repeater {
            model: strip.recent_list
            FormatColorRow {
                required property var modelData
                color: modelData
            }
        }
    }
}
