// A 46 × 32 colour button of the Format page: the main part applies `choice` to `target` (0 fill,
// 1 outline, 2 text) in one click and shows it as a bar under the target's icon; the arrow part
// ("Choose another color") opens the colour popover for the target, also while the main part is
// disabled. The choice shown stays what it was: the click applies it, it does not choose it.
import QtQuick
import Corvella.Pane

Item {
    id: button

    property string icon: ""
    property string tool_tip: ""
    property string hint: ""
    property bool enabled: true
    property int target: 0
    property var choice: null
    readonly property string shown_hint: enabled ? "" : hint
    readonly property point window_position: window_point()
    readonly property bool no_color: !choice || Math.abs(choice.kind) < 0.000001
    // The palette is read here too: the resolving call alone would not tell the binding that a
    // new deck's theme changes the colour of a theme choice.
    readonly property color bar_color: {
        void ColorTools.theme_colors;
        return no_color ? "#FFFFFF" : ColorTools.resolve_color(choice);
    }
    readonly property bool bar_bordered: no_color || (bar_color.a === 1 && bar_color.r === 1
                                                      && bar_color.g === 1 && bar_color.b === 1)

    // The button is one stop of the keyboard's Tab, ringed whole (its arrow part alone is narrower
    // than the 24 px a stop takes), also while disabled, since its palette opens then too: Return,
    // Enter and Space apply the colour shown (while enabled), Down and Alt+Down open the palette.
    property bool tab_stop: false

    function apply_shown() {
        if (!button.enabled)
            return;
        HintState.shown = false;
        HintState.expanded = false;
        ColorTools.apply_color(button.target, button.choice);
    }
    function open_palette() {
        const p = button.window_point();
        HintState.shown = false;
        ColorPopoverState.target = button.target;
        ColorPopoverState.anchor_x = p.x;
        ColorPopoverState.anchor_y = p.y;
        ColorPopoverState.anchor_size = 32;
        ColorPopoverState.open = true;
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
    activeFocusOnTab: tab_stop
    Keys.onPressed: event => {
        if (button.pressing_key(event)) {
            event.accepted = true;
            button.apply_shown();
        } else if (button.opening_key(event)) {
            event.accepted = true;
            button.open_palette();
        }
    }

    Rectangle {
        objectName: "root_face"
        width: 46
        height: 32
        radius: 4
        color: (main_touch.has_hover && button.enabled) || more_touch.has_hover ? "#F0F0F0"
                                                                                : "transparent"
    }
    Rectangle {
        objectName: "main_part"
        width: 32
        height: 32
        radius: 4
        color: button.enabled ? button.part_fill(main_touch) : "transparent"
        Item {
            objectName: "icon_layer"
            x: 7
            y: 4
            width: 18
            height: 18
            opacity: button.enabled ? 1 : 0.3
            Image {
                width: 18
                height: 18
                sourceSize: Qt.size(18, 18)
                source: button.icon === "" ? "" : "image://icon/" + button.icon + "?tint=424242"
                // Assistive technology reads the button as its icon, named by the tip.
                Accessible.role: Accessible.Graphic
                Accessible.name: button.tool_tip
            }
        }
        Item {
            objectName: "bar_layer"
            x: 7
            y: 24
            width: 18
            height: 4
            opacity: button.enabled ? 1 : 0.3
            Rectangle {
                objectName: "bar"
                width: 18
                height: 4
                color: button.bar_color
                border.width: button.bar_bordered ? 1 : 0
                border.color: "#E0E0E0"
            }
        }
        HintAnchor {
            id: main_touch
            objectName: "main_touch"
            width: 32
            height: 32
            hint_text: button.tool_tip
            hint_title: button.shown_hint
            onClicked: button.apply_shown()
        }
    }
    Rectangle {
        objectName: "more_part"
        x: 32
        width: 14
        height: 32
        radius: 4
        color: button.part_fill(more_touch)
        Chevron {
            x: 3
            y: 13.5
        }
        HintAnchor {
            id: more_touch
            objectName: "more_touch"
            width: 14
            height: 32
            hint_text: "Choose another color"
            onClicked: button.open_palette()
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
