// The library window: a header with the tabs "Components" and "Colors & Styles", a 500-wide left
// column, the right area and, at the bottom of the right area, a 60-high bar with the status text,
// the working dots, "Reset to template" and "Close"; over everything the colour menu and the
// catcher that closes it. What changes with the user's work hangs from this frame as eleven
// places, brought up to date by the root's update pass in the order of `set_places` below.
import QtQuick
import Corvella.Pane

LibraryRoot {
    id: library

    readonly property string title: "Library"
    readonly property string default_font_family: LibraryPalette.face
    readonly property int default_font_size: LibraryPalette.text_size

    // The bottom bar's status text and its colour: the first rule that matches decides.
    readonly property string status_text: {
        if (library.current_tab === 1)
            return library.message !== "" ? library.message
                                          : "Saved for this template as you change it.";
        if (library.busy)
            return "Working\u2026";
        if (library.message !== "")
            return library.message;
        if (library.chosen_component >= 0)
            return "Click a look to put it on a new slide after this one.";
        return "";
    }
    // The chosen component's description, from its row of `components`; empty while the index
    // names no row.
    readonly property string chosen_description: {
        component_rows.revision;
        const rows = library.components;
        if (rows === null || library.chosen_component < 0
                || library.chosen_component >= component_rows.count)
            return "";
        const row = rows.get(library.chosen_component);
        return row && row.description !== undefined ? row.description : "";
    }
    ModelCount {
        id: component_rows
        // Bumped by every change of the rows, also one that keeps their number.
        property int revision: 0
        model: library.components
        property Connections edits: Connections {
            target: library.components
            ignoreUnknownSignals: true
            function onDataChanged() { ++component_rows.revision; }
            function onModelReset() { ++component_rows.revision; }
        }
    }
    readonly property color status_color: library.busy && library.current_tab === 0
        ? LibraryPalette.secondary_text
        : library.message === "" ? LibraryPalette.muted_text : LibraryPalette.error_text

    // A tab header always closes the colour menu first, also when its tab is already current.
    function select_tab(tab) {
        library.open_color_role = -1;
        library.current_tab = tab;
        library.tab_changed(tab);
    }

    Component.onCompleted: library.set_places([
        notice_place, styles_place, components_place, styles_side_place, preview_place,
        hint_place, looks_place, dots_place, reset_place, catcher_place, color_menu_place])

    Rectangle {
        objectName: "background"
        width: library.width
        height: library.height
        color: LibraryPalette.window
    }

    // The window's keys (Escape and the arrows, see `press_key`) that the control with them left:
    // they come up here from the key area and from every Tab stop.
    Keys.onPressed: event => {
        event.accepted = library.press_key(event.key);
    }

    // Holds the window's keys while no control has them.
    FocusScope {
        id: keys
        objectName: "keys"
        width: library.width
        height: library.height
        focus: true
        activeFocusOnTab: true
        MouseArea {
            anchors.fill: parent
            Accessible.ignored: true
            onPressed: mouse => {
                keys.forceActiveFocus(Qt.MouseFocusReason);
                mouse.accepted = false;
            }
        }
    }

    Rectangle {
        id: header
        objectName: "header"
        x: 0
        y: 0
        width: library.width
        height: 36
        color: LibraryPalette.window

        BoxRow {
            id: tab_row
            objectName: "tab_row"
            width: header.width
            height: 36
            padding_left: 6
            padding_right: 0
            spacing: 0
            alignment: BoxRow.Start

            TabButton {
                objectName: "components_tab"
                height: 36
                text: "Components"
                selected: library.current_tab === 0
                BoxCell.min_height: 36
                BoxCell.max_height: 36
                onClicked: library.select_tab(0)
            }
            TabButton {
                objectName: "styles_tab"
                height: 36
                text: "Colors & Styles"
                selected: library.current_tab === 1
                BoxCell.min_height: 36
                BoxCell.max_height: 36
                onClicked: library.select_tab(1)
            }
        }
        Rectangle {
            objectName: "header_rule"
            x: 0
            y: 35
            width: header.width
            height: 1
            color: LibraryPalette.rule
        }
    }

    Rectangle {
        id: left_column
        objectName: "left_column"
        x: 0
        y: 36
        width: 500
        height: Math.max(library.height - 36, 0)
        color: library.current_tab === 1 ? LibraryPalette.window : LibraryPalette.panel

        // The template's notice in place of the styles; its text comes with the styles tab.
        Place {
            id: notice_place
            objectName: "notice"
            condition: library.current_tab === 1 && library.template_notice !== ""
            sourceComponent: LibraryNotice {
                objectName: "library_notice"
                text: library.template_notice
            }
        }
        // The Colors & Styles options.
        Place {
            id: styles_place
            objectName: "styles"
            condition: library.current_tab === 1 && library.template_notice === ""
            sourceComponent: StylesTab {
                id: styles_tab
                objectName: "styles_tab_content"
                width: 500
                height: Math.max(library.height - 36, 0)
                color_roles: library.color_roles
                open_row: library.open_color_role
                corners_automatic: library.corners_automatic
                corners_template_text: library.corners_template_text
                shadow_choice: library.shadow_choice
                shadow_template_text: library.shadow_template_text
                panels_choice: library.panels_choice
                panels_template_text: library.panels_template_text
                // The corner radius is linked both ways with the window's.
                Binding on corner_radius {
                    value: library.corner_radius
                }
                onCorner_radiusChanged: {
                    if (library.corner_radius !== corner_radius)
                        library.corner_radius = corner_radius;
                }
                onOpen_role_menu: (row, y) => library.open_role_menu(row, y)
                onCorner_radius_changed: value => library.corner_radius_changed(value)
                onUse_template_corners: library.use_template_corners()
                onShadow_picked: index => library.shadow_picked(index)
                onPanels_picked: index => library.panels_picked(index)
            }
        }
        Place {
            id: components_place
            objectName: "components"
            condition: library.current_tab === 0
            sourceComponent: ComponentList {
                components: library.components
                selected: library.chosen_component
                window_height: library.height
                onPicked: index => library.pick_component(index)
            }
        }
    }

    Item {
        id: right_area
        objectName: "right_area"
        x: 500
        y: 36
        width: Math.max(library.width - 500, 0)
        height: Math.max(library.height - 36, 0)

        // The right-hand side of the styles tab and its live preview.
        Place {
            id: styles_side_place
            objectName: "styles_side"
            condition: library.current_tab === 1
            sourceComponent: PreviewBackdrop {
                objectName: "preview_backdrop"
                width: Math.max(library.width - 500, 0)
                height: Math.max(library.height - 96, 0)
            }
        }
        Place {
            id: preview_place
            objectName: "preview"
            condition: library.current_tab === 1
            sourceComponent: LookPreviewCard {
                objectName: "look_preview_card"
                x: 32
                y: 20
                width: Math.max(library.width - 564, 0)
                look: library.current_look
            }
        }
        // "Pick a component" while none is chosen.
        Place {
            id: hint_place
            objectName: "hint"
            condition: library.current_tab === 0 && library.chosen_component < 0
            sourceComponent: ComponentHint {
                objectName: "component_hint"
                window_width: library.width
                window_height: library.height
            }
        }
        // The chosen component's details, item counts and looks.
        Place {
            id: looks_place
            objectName: "looks"
            condition: library.current_tab === 0 && library.chosen_component >= 0
            sourceComponent: LooksPage {
                objectName: "looks_page"
                window_width: library.width
                window_height: library.height
                component_name: library.component_title
                component_description: library.chosen_description
                count_label: library.count_label
                count_choices: library.count_choices
                picked_count: library.picked_count
                looks: library.looks
                highlighted_look: library.highlighted_look
                busy: library.busy
                tile_width: library.look_preview_width
                image_height: library.look_preview_height
                // The pick is written back before the program hears of it, so the choice shows
                // it at once; the program may still write another.
                onCount_picked: index => {
                    library.picked_count = index;
                    library.count_picked(index);
                }
                // The pointer moves the highlight as the arrow keys do.
                onSelect_look: index => {
                    library.highlighted_look = index;
                    library.select_look(index);
                }
                onInsert_look: index => library.insert_look(index)
            }
        }

        Rectangle {
            id: bar
            objectName: "bottom_bar"
            x: 0
            y: right_area.height - 60
            width: right_area.width
            height: 60
            color: LibraryPalette.window

            Rectangle {
                objectName: "bar_rule"
                x: 0
                y: 0
                width: bar.width
                height: 1
                color: LibraryPalette.rule
            }
            Place {
                id: dots_place
                objectName: "working_dots"
                condition: true
                sourceComponent: Item {
                    Repeater {
                        model: 3
                        WorkingDots {
                            required property int index
                            objectName: "working_dot_" + index
                            row: index
                            working: library.busy
                        }
                    }
                }
            }
            Text {
                id: status
                objectName: "status"
                textFormat: Text.PlainText
                x: library.busy ? 57 : 24
                y: 0
                width: bar.width - x - (library.current_tab === 1 ? 280 : 130)
                height: 60
                text: library.status_text
                color: library.status_color
                font.family: LibraryPalette.face
                font.pixelSize: 12
                verticalAlignment: Text.AlignVCenter
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.WordWrap
                elide: Text.ElideRight
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Place {
                id: reset_place
                objectName: "reset"
                condition: library.current_tab === 1 && library.look_modified
                sourceComponent: ResetToTemplateButton {
                    objectName: "reset_button"
                    bar_width: bar.width
                    onClicked: {
                        library.open_color_role = -1;
                        library.reset_to_template();
                    }
                }
            }
            ActionButton {
                objectName: "close_button"
                text: "Close"
                x: bar.width - 24 - 80
                y: 16
                width: 80
                onClicked: library.close()
            }
        }
    }

    Place {
        id: catcher_place
        objectName: "color_menu_catcher"
        condition: library.open_color_role >= 0
        sourceComponent: ColorMenuCatcher {
            width: library.width
            height: library.height
            onDismissed: library.open_color_role = -1
        }
    }
    // The open colour role's menu (the styles tab's own issue fills it), its top at `color_menu_y`.
    Place {
        id: color_menu_place
        objectName: "color_menu"
        condition: library.open_color_role >= 0
        sourceComponent: PalettePopup {
            objectName: "palette_popup"
            readonly property var role: library.color_roles && library.open_color_role >= 0
                                        ? library.color_roles.get(library.open_color_role)
                                        : undefined
            x: 126
            y: Math.min(library.color_menu_y, library.height - 234)
            automatic_name: role !== undefined && role.automatic ? role.value : ""
            selected_index: role !== undefined ? role.palette_index : 0
            colors: library.palette_colors
            color_names: library.palette_names
            onPicked: (column, row) => {
                const open = library.open_color_role;
                library.pick_role_color(open, column, row);
                library.open_color_role = -1;
            }
        }
    }
}
