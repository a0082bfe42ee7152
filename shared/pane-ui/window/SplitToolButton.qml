// A 46 × 32 tool button with variants: the 32-wide main part runs the tool (`clicked`), the
// 14-wide chevron part opens the window's tool menu with `items` (rows of ToolMenuEntry kind:
// text, command, icon, separator_before) anchored at the button. While not `enabled` both parts
// fade to 30 %, neither reacts to the pointer's press or clicks, and both tips carry the reason.
import QtQuick
import Corvella.Pane

Item {
    id: button

    property string icon: ""
    property string tool_tip: ""
    property string hint: ""
    property bool enabled: true
    property var items: null
    readonly property string shown_hint: enabled ? "" : hint
    readonly property point window_position: window_point()
    readonly property bool hovered: enabled && (main_touch.has_hover || more_touch.has_hover)

    // The button is one stop of the keyboard's Tab while enabled, ringed whole (its chevron part
    // alone is narrower than the 24 px a stop takes): Return, Enter and Space run the tool, Down
    // and Alt+Down open its menu.
    property bool tab_stop: false

    signal clicked()

    function press_main() {
        if (!button.enabled)
            return;
        HintState.shown = false;
        HintState.expanded = false;
        button.clicked();
    }
    function open_menu() {
        if (!button.enabled)
            return;
        const p = button.window_point();
        HintState.shown = false;
        ToolMenuState.rows = button.items;
        ToolMenuState.anchor_x = p.x;
        ToolMenuState.anchor_y = p.y;
        ToolMenuState.anchor_size = 32;
        ToolMenuState.open = true;
    }
    function pressing_key(event) {
        return event.key === Qt.Key_Return || event.key === Qt.Key_Enter
               || event.key === Qt.Key_Space;
    }
    function opening_key(event) {
        return event.key === Qt.Key_Down;
    }

    function window_point() {
        void (x + y + width + height);
        const p = button.mapToItem(null, 0, 0);
        return Qt.point(p.x, p.y);
    }
    function part_fill(touch) {
        if (!button.enabled)
            return "transparent";
        if (touch.pressed)
            return "#E0E0E0";
        if (touch.has_hover)
            return Qt.rgba(0xE0 / 255, 0xE0 / 255, 0xE0 / 255, 0.6);
        return "transparent";
    }

    width: 46
    height: 32
    implicitWidth: 46
    implicitHeight: 32
    activeFocusOnTab: tab_stop && enabled
    Keys.onPressed: event => {
        if (button.pressing_key(event)) {
            event.accepted = true;
            button.press_main();
        } else if (button.opening_key(event)) {
            event.accepted = true;
            button.open_menu();
        }
    }

    Rectangle {
        objectName: "root_face"
        width: 46
        height: 32
        radius: 4
        color: button.hovered ? "#F0F0F0" : "transparent"
    }
    Rectangle {
        objectName: "main_part"
        width: 32
        height: 32
        radius: 4
        color: button.part_fill(main_touch)
        Item {
            objectName: "icon_layer"
            x: 6
            y: 6
            width: 20
            height: 20
            opacity: button.enabled ? 1 : 0.3
            Image {
                width: 20
                height: 20
                sourceSize: Qt.size(20, 20)
                source: button.icon === "" ? "" : "image://icon/" + button.icon
                // Assistive technology reads the button as its icon, named by the tip.
                Accessible.role: Accessible.Graphic
                Accessible.name: button.tool_tip
            }
        }
        HintAnchor {
            id: main_touch
            objectName: "main_touch"
            width: 32
            height: 32
            hint_text: button.tool_tip
            hint_title: button.shown_hint
            onClicked: button.press_main()
        }
    }
    Rectangle {
        objectName: "more_part"
        x: 32
        width: 14
        height: 32
        radius: 4
        color: button.part_fill(more_touch)
        Item {
            objectName: "chevron_layer"
            x: 3
            y: 13.5
            width: 8
            height: 5
            opacity: button.enabled ? 1 : 0.3
            Chevron {
                width: 8
                height: 5
            }
        }
        HintAnchor {
            id: more_touch
            objectName: "more_touch"
            width: 14
            height: 32
            hint_text: button.enabled ? "More options" : button.tool_tip
            hint_title: button.shown_hint
            onClicked: button.open_menu()
        }
    }
    Rectangle {
        objectName: "focus_ring"
        visible: button.activeFocus
        width: 46
        height: 32
        radius: 4
        color: "transparent"
        border.width: 2
        border.color: "#242424"
    }
}
