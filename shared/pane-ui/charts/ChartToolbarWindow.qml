// The floating chart toolbar window "Chart": the toolbar column (the multi-chart strip and one
// row per button group on a raised card) and, while a panel is open, the dismiss layer, the
// drop-down menu with its cascade or the annotate card, and over everything the hint bubble.
//
// It holds no chart logic. The program writes the properties below, handles the callbacks,
// reads back `wanted_width` × `wanted_height` (the size the window needs) and `bar_*` (where the
// column stands, for its hit test), and sizes the native window. Panels open only through
// `open_panel` (0 none, 1 drop-down, 4 annotate); `reset_chart_tools_state` is the only way back.
// Conditional children are created and dropped by `update_children`, in their fixed order,
// before the window is laid out and drawn.
import QtQuick
import Corvella.Pane

Item {
    id: toolbar

    readonly property string title: "Chart"
    readonly property string default_font_family: "Segoe UI"
    readonly property int default_font_size: 12

    // ---- written by the program ----
    property int open_panel: 0
    property int open_group: -1
    property int open_button: -1
    property real open_button_x: 0
    property int menu_serial: 0
    property string menu_title: ""
    property var menu_rows: null
    property int menu_highlight: -1
    property int submenu_row: -1
    property bool menu_narrow: false
    property real menu_scroll_size: 1.0
    property real menu_scroll_start: 0.0
    property var submenu_rows: null
    property bool submenu_narrow: false
    property real submenu_scroll_size: 1.0
    property real submenu_scroll_start: 0.0
    property string submenu_title: ""
    property real submenu_offset: 0
    // One list model of toolItemData records per group.
    property var button_groups: []
    property int chart_count: 1
    property bool same_scale_on: false
    property bool same_scale_enabled: false
    property bool size_align_enabled: false
    // 1 once the program has shown a chart in the toolbar.
    property int chart_shown: 0
    // The chart is adopted and a column, bar, line or waterfall chart: its value tools apply.
    property bool value_tools: false
    property string annotate_title: ""
    property string annotate_hint: ""
    property var annotate_choices: null
    property var annotations_on_chart: null
    property var measure_choices: null
    property int measure_index: 0
    property var preview_bars: null
    property var preview_rects: null
    property var preview_labels: null
    property string preview_path_1: ""
    property string preview_path_2: ""
    property string preview_path_3: ""
    property string preview_path_4: ""
    property string preview_path_5: ""
    property string preview_path_6: ""
    // The measured series' stroke (path 2).
    property color preview_path_2_color: "#000000"
    property bool preview_bars_horizontal: false
    property real preview_width: 268
    property real preview_height: 108

    // ---- read by the program ----
    property real bar_margin: 12
    readonly property point column_origin: Qt.point(12, 12)
    readonly property real column_width: column.preferred_width
    readonly property real column_height: column.preferred_height
    readonly property real bar_width: column.preferred_width
    readonly property real bar_height: column.preferred_height
    property real annotate_card_height: 0
    readonly property real wanted_width: Math.max(column_width, 560) + 24
    readonly property real wanted_height: column_height
        + (open_panel === 4 ? Math.max(annotate_card_height + 8, 500) : 500) + 24

    // ---- menu anchors ----
    readonly property real menu_width: menu_narrow ? 234 : 248
    readonly property real submenu_width: submenu_narrow ? 234 : 248
    readonly property real menu_x: {
        const start = open_button_x + 12;
        const bound = width - menu_width - (submenu_row >= 0 ? 256 : 4);
        return Math.max(isNaN(start) ? bound : Math.min(start, bound), 4);
    }
    readonly property real menu_y: column_height + 12 + 4
    readonly property real submenu_x: {
        const start = open_button_x + 12;
        const bound = width - menu_width - 256;
        const menu_left = Math.max(isNaN(start) ? bound : Math.min(start, bound), 4);
        return Math.min(width - submenu_width - 4, menu_left + menu_width + 4);
    }

    // ---- hints: the pane's HintState, `shown` waiting for the delay, `expanded` showing ----
    readonly property int hint_delay: 450
    readonly property bool hint_timer_running: HintState.shown

    signal toolbar_button_pressed(int group, int button, real x)
    signal toolbar_button_part_pressed(int group, int button, bool second)
    signal menu_row_activated(int row)
    signal menu_row_edited(int row, string value)
    signal menu_row_hovered(int row)
    signal menu_row_stepped(int row, bool up)
    signal submenu_row_activated(int row)
    signal submenu_row_edited(int row, string value)
    signal submenu_row_hovered(int row)
    signal submenu_row_stepped(int row, bool up)
    signal dismissed()
    signal annotate_choice_clicked(int row)
    signal annotate_choice_hovered(int row)
    signal annotation_row_hovered(int row)
    signal annotation_removed(int row)
    signal preview_bar_clicked(int bar)
    signal measure_chosen(int index)
    signal same_scale(bool on)
    signal same_size()
    signal align_plots()
    signal hint_timer_fired()

    onHint_timer_fired: {
        HintState.shown = false;
        HintState.expanded = true;
    }

    // Closes whatever panel is open and ends a shown or waiting hint; the menus keep their
    // contents, unseen while no panel is open.
    function reset_chart_tools_state() {
        open_panel = 0;
        open_group = -1;
        open_button = -1;
        HintState.shown = false;
        HintState.expanded = false;
    }

    function dismiss() {
        reset_chart_tools_state();
        dismissed();
    }

    // A place's condition changed: bring the places up to date before the next frame.
    function request_update() {
        Qt.callLater(toolbar.update_children);
    }

    function sync_place(place) {
        if (place.active === place.condition)
            return false;
        place.active = place.condition;
        return true;
    }

    // Creates and drops the conditional children in their fixed order; true when one came or
    // went. The button groups follow their model by themselves.
    function update_children() {
        let changed = false;
        changed = sync_place(dismiss_place) || changed;
        changed = sync_place(strip_place) || changed;
        changed = sync_place(menu_place) || changed;
        changed = sync_place(submenu_place) || changed;
        changed = sync_place(annotate_place) || changed;
        changed = sync_place(hint_place) || changed;
        return changed;
    }

    Component.onCompleted: update_children()

    PaneTimer {
        id: hint_timer
        interval: toolbar.hint_delay
        repeat: true
        running: toolbar.hint_timer_running
        onTriggered: toolbar.hint_timer_fired()
    }

    Place {
        id: dismiss_place
        objectName: "dismiss_layer"
        condition: toolbar.open_panel !== 0
        sourceComponent: DismissLayer {
            window_root: toolbar
        }
    }

    Item {
        id: column_box
        objectName: "toolbar_column"
        x: toolbar.column_origin.x
        y: toolbar.column_origin.y
        width: toolbar.column_width
        height: toolbar.column_height

        ElevatedPanel {
            objectName: "column_card"
            x: 0
            y: 0
            width: toolbar.column_width
            height: toolbar.column_height
        }

        // Presses on the column that no button takes end here, short of the dismiss layer.
        MouseArea {
            x: 0
            y: 0
            width: toolbar.column_width
            height: toolbar.column_height
            enabled: true
        }

        BoxColumn {
            id: column
            objectName: "column_layout"
            x: 0
            y: 0
            width: toolbar.column_width
            height: toolbar.column_height
            padding: 4
            spacing: 2
            alignment: BoxColumn.Start

            Place {
                id: strip_place
                objectName: "tools_strip"
                condition: toolbar.chart_count > 1
                visible: active
                BoxCell.min_width: item ? item.min_width : 0
                BoxCell.preferred_width: item ? item.preferred_width : 0
                BoxCell.min_height: item ? item.min_height : 0
                BoxCell.preferred_height: item ? item.preferred_height : 0
                BoxCell.max_height: item ? item.max_height : 0
                sourceComponent: ChartToolsStrip {
                    width: toolbar.column_width - 8
                    window_root: toolbar
                }
            }

            Repeater {
                id: groups
                model: toolbar.button_groups ? toolbar.button_groups.length : 0

                ButtonGroup {
                    required property int index
                    objectName: "button_group"
                    window_root: toolbar
                    group_index: index
                    buttons: toolbar.button_groups[index] || null
                }
            }
        }
    }

    Place {
        id: menu_place
        objectName: "dropdown_menu"
        condition: toolbar.open_panel === 1
        x: toolbar.menu_x
        y: toolbar.menu_y
        sourceComponent: MenuItemList {
            objectName: "dropdown_list"
            onActivated: index => toolbar.menu_row_activated(index)
            entries: toolbar.menu_rows
            onText_edited: (index, text) => toolbar.menu_row_edited(index, text)
            edit_request: toolbar.menu_serial
            highlighted_index: toolbar.menu_highlight
            onHovered: index => toolbar.menu_row_hovered(index)
            inline_editing: true
            open_index: toolbar.submenu_row
            palette_mode: toolbar.menu_narrow
            onStepped: (index, up) => toolbar.menu_row_stepped(index, up)
            visible_fraction: toolbar.menu_scroll_size
            scroll_fraction: toolbar.menu_scroll_start
            title: toolbar.menu_title
        }
    }

    Place {
        id: submenu_place
        objectName: "cascade_menu"
        condition: toolbar.open_panel === 1 && toolbar.submenu_row >= 0
        x: toolbar.submenu_x
        y: toolbar.menu_y + toolbar.submenu_offset
        sourceComponent: MenuItemList {
            objectName: "cascade_list"
            onActivated: index => toolbar.submenu_row_activated(index)
            entries: toolbar.submenu_rows
            onText_edited: (index, text) => toolbar.submenu_row_edited(index, text)
            edit_request: toolbar.menu_serial
            onHovered: index => toolbar.submenu_row_hovered(index)
            inline_editing: true
            palette_mode: toolbar.submenu_narrow
            onStepped: (index, up) => toolbar.submenu_row_stepped(index, up)
            visible_fraction: toolbar.submenu_scroll_size
            scroll_fraction: toolbar.submenu_scroll_start
            title: toolbar.submenu_title
        }
    }

    Place {
        id: annotate_place
        objectName: "annotate_card"
        condition: toolbar.open_panel === 4
        sourceComponent: AnnotateMenuCard {
            window_root: toolbar
        }
        onLoaded: toolbar.annotate_card_height = item.height
    }

    Connections {
        target: annotate_place.item
        ignoreUnknownSignals: true
        function onHeightChanged() {
            toolbar.annotate_card_height = annotate_place.item.height;
        }
    }

    Place {
        id: hint_place
        objectName: "hint_bubble"
        condition: HintState.expanded
        sourceComponent: ToolbarHint {
            host: toolbar
        }
    }
}
