// The format colours column beside the pane: every colour it offers three times, as a fill, an
// outline and a text swatch, so one click says both the colour and where it goes. From the top:
// "No fill" and "No outline", the deck's theme colours, the grey scale, the traffic lights and,
// while there are any, the recent colours, with dividers between, packed from y 6 with 1 between
// the rows. It never scrolls: rows that do not fit run past its bottom edge.
import QtQuick
import Corvella.Pane

Rectangle {
    id: column

    property ModelCount recent: ModelCount { model: ColorTools.recent_colors }

    // Read by index once the count has settled: a list bound to the model's values would read the
    // model while its own count is still being brought up to date.
    function recent_color(index) {
        const list = recent.values();
        return index < list.length ? list[index] : "#000000";
    }

    function name_at(names, index) {
        return names && index < names.length ? String(names[index]) : "";
    }

    width: 74
    color: "#FFFFFF"

    Rectangle {
        objectName: "column_edge"
        x: 0
        y: 0
        width: 1
        height: column.height
        color: "#E0E0E0"
    }

    Column {
        objectName: "column_rows"
        x: 8
        y: 6
        width: 60
        spacing: 1

        Item {
            objectName: "no_color_row"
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
        FormatColorDivider { objectName: "theme_divider"; width: 60 }
        Repeater {
            model: ColorTools.theme_color_names
            FormatColorRow {
                required property int index
                required property var modelData
                objectName: "theme_row"
                name: String(modelData)
                color: ColorTools.choice(1, "#000000", 0, index + 1)
            }
        }
        FormatColorDivider { objectName: "grey_divider"; width: 60 }
        Repeater {
            model: ColorTools.grey_colors
            FormatColorRow {
                required property int index
                required property var modelData
                objectName: "grey_row"
                name: column.name_at(ColorTools.grey_names, index)
                color: ColorTools.choice(2, modelData, 0, 0)
            }
        }
        FormatColorDivider { objectName: "traffic_divider"; width: 60 }
        Repeater {
            model: ColorTools.traffic_colors
            FormatColorRow {
                required property int index
                required property var modelData
                objectName: "traffic_row"
                name: column.name_at(ColorTools.traffic_names, index)
                color: ColorTools.choice(2, modelData, 0, 0)
            }
        }
        Loader {
            objectName: "recent_divider"
            active: column.recent.count > 0
            visible: active
            width: 60
            height: active ? 7 : 0
            sourceComponent: FormatColorDivider { width: 60 }
        }
        Repeater {
            model: column.recent.count
            FormatColorRow {
                required property int index
                objectName: "recent_row"
                name: "Recent color"
                color: {
                    void column.recent.count;
                    return ColorTools.choice(2, column.recent_color(index), 0, 0);
                }
            }
        }
    }
}
