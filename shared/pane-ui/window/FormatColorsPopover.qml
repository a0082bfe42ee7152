// The colour popover the colour buttons open: for its one target (0 fill, 1 outline, 2 text) no
// colour, the theme colours with their shades, the grey scale, the traffic lights and the recent
// colours, and a line naming the colour under the pointer. Every choice goes through
// ColorTools.pick and then `picked`, which closes the popover. The window places it by its opener.
//
// A column 227 wide at x 12, 12 above and below and 6 between the rows present: an absent row
// (the no-colour button for text, the recent colours while there are none) takes no space.
// Given less height than that (`max_height`, the window's), the rows scroll (the wheel, the scroll
// bar, and the keys bringing a swatch into view): every row stays reachable in the shortest pane.
import QtQuick
import Corvella.Pane

Item {
    id: popover

    // The window: 251 wide where it has room, else as wide as it allows, the cells shrinking so
    // that ten columns still fit inside the 12 px margins.
    property var host: null
    readonly property int target: ColorPopoverState.target
    readonly property real inner_width: width - 24
    readonly property real cell_size: Math.max(6, Math.min(20, Math.floor((inner_width + 3) / 10) - 3))
    readonly property real grid_height: 6 * cell_size + 18
    property string hovered_name: ""
    readonly property bool has_recent: recent.count > 0
    property ModelCount recent: ModelCount { model: ColorTools.recent_colors }
    readonly property var recent_list: { void recent.count; return recent.values(); }
    readonly property real heading_height: theme_heading.height

    // Row tops, each the previous row's bottom plus 6.
    readonly property real theme_heading_y: no_color_place.active ? 12 + 28 + 6 : 12
    readonly property real grid_y: theme_heading_y + heading_height + 6
    readonly property real grey_heading_y: grid_y + grid_height + 6
    readonly property real grey_y: grey_heading_y + heading_height + 6
    readonly property real traffic_heading_y: grey_y + cell_size + 6
    readonly property real traffic_y: traffic_heading_y + heading_height + 6
    readonly property real recent_heading_y: traffic_y + cell_size + 6
    readonly property real recent_y: recent_heading_y + heading_height + 6
    readonly property real name_y: has_recent ? recent_y + cell_size + 6 : traffic_y + cell_size + 6
    // The name line is one line of 16, or as many as the hint needs in a narrow palette.
    readonly property real preferred_height: name_y + name_line.height + 12

    signal picked()

    function choose_rgb(list, index) {
        const color = list && index >= 0 && index < list.length ? list[index] : "#00000000";
        ColorTools.pick(target, ColorTools.choice(2, color, 0, 0));
        picked();
    }

    // The height the window has room for.
    property real max_height: Infinity
    readonly property alias scroller: scroller

    // Scrolls the rows so that `item` (inside them) is in view.
    function bring_into_view(item) {
        if (!item || scroller.height <= 0)
            return;
        const top = item.mapToItem(scroller.contentItem, 0, 0).y;
        const bottom = top + item.height;
        const most = Math.max(scroller.contentHeight - scroller.height, 0);
        if (top < scroller.contentY)
            scroller.contentY = Math.max(0, Math.min(top - 4, most));
        else if (bottom > scroller.contentY + scroller.height)
            scroller.contentY = Math.max(0, Math.min(bottom + 4 - scroller.height, most));
    }

    width: host ? Math.max(Math.min(251, host.width - 8), 90) : 251
    height: Math.max(Math.min(preferred_height, max_height), 0)

    PopupCard {
        width: popover.width
        height: popover.height
    }

    // Takes the clicks between the rows, so they do not reach the backdrop and close the popover.
    MouseArea {
        width: popover.width
        height: popover.height
        Accessible.ignored: true
    }

    Flickable {
        id: scroller
        objectName: "palette_scroller"
        width: popover.width
        height: popover.height
        contentWidth: popover.width
        contentHeight: popover.preferred_height
        clip: contentHeight > height
        interactive: false
        boundsBehavior: Flickable.StopAtBounds
        WheelHandler {
            onWheel: event => {
                const step = event.pixelDelta.y !== 0 ? event.pixelDelta.y
                                                      : event.angleDelta.y / 120 * 48;
                scroller.contentY = Math.max(0, Math.min(scroller.contentY - step,
                    Math.max(scroller.contentHeight - scroller.height, 0)));
            }
        }
        // A taller window never leaves the rows scrolled past their end.
        onHeightChanged: {
            const most = Math.max(contentHeight - height, 0);
            if (contentY > most)
                contentY = most;
        }

        Loader {
            id: no_color_place
            objectName: "no_color_button"
            active: popover.target !== 2
            x: 12
            y: 12
            width: popover.inner_width
            height: active ? 28 : 0
            sourceComponent: NoColorButton {
                target: popover.target
                onChosen: popover.picked()
            }
        }
        PopoverHeading {
            id: theme_heading
            objectName: "theme_heading"
            x: 12
            y: popover.theme_heading_y
            width: popover.inner_width
            text: "Theme colors"
        }
        PaletteGrid {
            objectName: "palette_grid"
            x: 12
            y: popover.grid_y
            width: popover.inner_width
            height: popover.grid_height
            size: popover.cell_size
            colors: ColorTools.theme_colors
            names: ColorTools.theme_color_labels
            onCell_clicked: (column, row) => {
                ColorTools.pick(popover.target, ColorTools.choice(1, "#000000", row, column));
                popover.picked();
            }
            onHovered: name => popover.hovered_name = name
        }
        PopoverHeading {
            objectName: "grey_heading"
            x: 12
            y: popover.grey_heading_y
            width: popover.inner_width
            text: "Grey scale"
        }
        RecentColorStrip {
            objectName: "grey_strip"
            x: 12
            y: popover.grey_y
            width: popover.inner_width
            colors: ColorTools.grey_colors
            names: ColorTools.grey_names
            size: popover.cell_size
            onPick: index => popover.choose_rgb(ColorTools.grey_colors, index)
            onHovered: name => popover.hovered_name = name
        }
        PopoverHeading {
            objectName: "traffic_heading"
            x: 12
            y: popover.traffic_heading_y
            width: popover.inner_width
            text: "Traffic light"
        }
        RecentColorStrip {
            objectName: "traffic_strip"
            x: 12
            y: popover.traffic_y
            width: popover.inner_width
            colors: ColorTools.traffic_colors
            names: ColorTools.traffic_names
            size: popover.cell_size
            onPick: index => popover.choose_rgb(ColorTools.traffic_colors, index)
            onHovered: name => popover.hovered_name = name
        }
        Loader {
            objectName: "recent_heading"
            active: popover.has_recent
            x: 12
            y: popover.recent_heading_y
            width: popover.inner_width
            sourceComponent: PopoverHeading { width: popover.inner_width; text: "Recent colors" }
        }
        Loader {
            objectName: "recent_strip"
            active: popover.has_recent
            x: 12
            y: popover.recent_y
            width: popover.inner_width
            sourceComponent: RecentColorStrip {
                width: popover.inner_width
                colors: popover.recent_list
                size: popover.cell_size
                onPick: index => popover.choose_rgb(popover.recent_list, index)
                onHovered: popover.hovered_name = "Recent color"
            }
        }
        // The hint wraps whole in a narrow palette; a colour's name stays one line, cut with
        // "…", so that pointing at colours never moves the rows.
        Text {
            id: name_line
            objectName: "name_line"
            textFormat: Text.PlainText
            x: 12
            y: popover.name_y
            width: popover.inner_width
            height: Math.max(16, hint_lines.implicitHeight)
            text: popover.hovered_name !== "" ? popover.hovered_name : hint_lines.text
            color: popover.hovered_name !== "" ? "#242424" : "#767676"
            font.family: "Segoe UI"
            font.pixelSize: 11
            elide: popover.hovered_name !== "" ? Text.ElideRight : Text.ElideNone
            wrapMode: popover.hovered_name !== "" ? Text.NoWrap : Text.WordWrap
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            // The hint laid out at the line's width, whatever the line shows now.
            Text {
                id: hint_lines
                visible: false
                textFormat: Text.PlainText
                width: name_line.width
                text: "Point at a color to see its name"
                font: name_line.font
                wrapMode: Text.WordWrap
            }
        }
    }
    ScrollBars {
        objectName: "palette_bars"
        width: scroller.width
        height: scroller.height
        view: scroller
        horizontal_policy: 1
    }
    // The swatch the keys move to comes into view.
    Connections {
        target: popover.Window.window
        function onActiveFocusItemChanged() {
            const focused = popover.Window.activeFocusItem;
            for (let at = focused; at; at = at.parent) {
                if (at === scroller.contentItem) {
                    popover.bring_into_view(focused);
                    return;
                }
            }
        }
    }
}
