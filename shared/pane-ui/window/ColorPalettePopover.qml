// The colour palette: a colour for the fill, outline or text of the selected shapes from the
// theme colours, the grey scale, the traffic lights or the recent colours. A choice goes to
// ColorTools.choose_color and then closes the palette through `picked`. Its place puts it by
// its opener (the window's popup_x and popup_y).
import QtQuick
import Corvella.Pane

Item {
    id: popover

    property var host: null
    readonly property int target: ColorPopoverState.target
    property string hint: ""
    readonly property bool has_recent: recent.count > 0
    property ModelCount recent: ModelCount { model: ColorTools.recent_colors }
    // 251 wide where the window has room, else as wide as it allows: the swatches shrink so that
    // ten columns still fit inside the 12 px margins.
    readonly property real inner_width: width - 24
    readonly property real swatch_size: Math.max(6, Math.min(20, Math.floor((inner_width + 3) / 10) - 3))
    readonly property real grid_height: 6 * swatch_size + 18
    readonly property real preferred_height: {
        let sum = 12 + 12;
        let parts = 0;
        function add(h) { sum += h; parts += 1; }
        if (remove_place.item) add(28);
        add(theme_label.height);
        add(grid_height);
        add(grey_label.height);
        add(swatch_size);
        add(traffic_label.height);
        add(swatch_size);
        if (recent_label_place.item) add(recent_label_place.item.height);
        if (recent_row_place.item) add(swatch_size);
        add(16);
        return sum + 6 * (parts - 1);
    }

    signal picked()

    function recent_list() {
        void recent.count;
        return recent.values();
    }
    function choose_from(list, index) {
        const color = list && index >= 0 && index < list.length ? list[index] : "#00000000";
        ColorTools.choose_color(target, ColorTools.choice(2, color, 0, 0));
        picked();
    }

    width: host ? Math.max(Math.min(251, host.width - 8), 90) : 251
    height: preferred_height

    PopupCard {
        width: popover.width
        height: popover.height
    }

    MouseArea {
        width: popover.width
        height: popover.height
        Accessible.ignored: true
    }

    // The content column, placed by hand from the heights above: 12 around, 6 between.
    Loader {
        id: remove_place
        objectName: "remove_colour"
        active: popover.target !== 2
        x: 12
        y: 12
        width: popover.inner_width
        height: active ? 28 : 0
        sourceComponent: Rectangle {
            radius: 4
            color: remove_touch.containsMouse ? "#F0F0F0" : "#FFFFFF"
            border.width: 1
            border.color: "#D1D1D1"
            Text {
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: popover.target === 0 ? "No fill" : "No outline"
                font.family: "Segoe UI"
                font.pixelSize: 12
                color: "#242424"
            }
            MouseArea {
                id: remove_touch
                anchors.fill: parent
                hoverEnabled: true
                onClicked: {
                    ColorTools.choose_color(popover.target, ColorTools.choice(0, "#000000", 0, 0));
                    popover.picked();
                }
            }
        }
    }
    SectionLabel {
        id: theme_label
        objectName: "theme_label"
        x: 12
        y: remove_place.item ? 12 + 28 + 6 : 12
        width: popover.inner_width
        text: "Theme colors"
    }
    ThemeColorGrid {
        id: theme_grid
        objectName: "theme_grid"
        x: 12
        y: theme_label.y + theme_label.height + 6
        width: popover.inner_width
        height: popover.grid_height
        swatch_size: popover.swatch_size
        colors: ColorTools.theme_colors
        labels: ColorTools.theme_color_labels
        onClicked: (theme, shade) => {
            ColorTools.choose_color(popover.target, ColorTools.choice(1, "#000000", shade, theme));
            popover.picked();
        }
        onHovered: name => popover.hint = name
    }
    SectionLabel {
        id: grey_label
        x: 12
        y: theme_grid.y + popover.grid_height + 6
        width: popover.inner_width
        text: "Grey scale"
    }
    SwatchRow {
        id: grey_row
        objectName: "grey_row"
        x: 12
        y: grey_label.y + grey_label.height + 6
        width: popover.inner_width
        swatch_size: popover.swatch_size
        colors: ColorTools.grey_colors
        names: ColorTools.grey_names
        onClicked: index => popover.choose_from(ColorTools.grey_colors, index)
        onHovered: name => popover.hint = name
    }
    SectionLabel {
        id: traffic_label
        x: 12
        y: grey_row.y + popover.swatch_size + 6
        width: popover.inner_width
        text: "Traffic light"
    }
    SwatchRow {
        id: traffic_row
        objectName: "traffic_row"
        x: 12
        y: traffic_label.y + traffic_label.height + 6
        width: popover.inner_width
        swatch_size: popover.swatch_size
        colors: ColorTools.traffic_colors
        names: ColorTools.traffic_names
        onClicked: index => popover.choose_from(ColorTools.traffic_colors, index)
        onHovered: name => popover.hint = name
    }
    Loader {
        id: recent_label_place
        active: popover.has_recent
        x: 12
        y: traffic_row.y + popover.swatch_size + 6
        width: popover.inner_width
        sourceComponent: SectionLabel { text: "Recent colors" }
    }
    Loader {
        id: recent_row_place
        active: popover.has_recent
        x: 12
        y: recent_label_place.item ? recent_label_place.y + recent_label_place.item.height + 6 : 0
        width: popover.inner_width
        sourceComponent: SwatchRow {
            width: popover.inner_width
            swatch_size: popover.swatch_size
            colors: popover.recent_list()
            onClicked: index => popover.choose_from(popover.recent_list(), index)
            onHovered: name => popover.hint = name
        }
    }
    Text {
        objectName: "palette_hint"
        textFormat: Text.PlainText
        x: 12
        y: popover.height - 12 - 16
        width: popover.inner_width
        height: 16
        text: popover.hint !== "" ? popover.hint : "Point at a color to see its name"
        color: popover.hint !== "" ? "#242424" : "#767676"
        font.family: "Segoe UI"
        font.pixelSize: 11
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
