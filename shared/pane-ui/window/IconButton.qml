// The pane's 32 × 32 tool button: a 20 × 20 icon at (6, 6) on a face that follows the pointer, a
// short teal mark under the icon while its toggle is on, and the window's one hover hint.
//
// `enabled` here is the button's own flag, not the toolkit's: a disabled button still hears the
// pointer, so that its hint can say what must be selected (`hint` reaches the tip only while
// disabled), but it draws no face, fades its icon to 30 % and ignores clicks.
//
// The hint is written field by field in a fixed order (text, hint, rectangle, `expanded` false,
// `shown` true) from change handlers, never from bindings, so that whatever draws the tip on
// `shown` finds the rest already set.
import QtQuick
import Corvella.Pane

Item {
    id: button

    property string icon: ""
    property string tool_tip: ""
    property string hint: ""
    property bool enabled: true
    property bool active: false
    // A tint for a single-colour drawing; transparent keeps the drawing's own colours.
    property color icon_color: "transparent"
    // A stop of the keyboard's Tab while enabled: Return, Enter and Space click it, and a dark
    // ring shows it has the keys.
    property bool tab_stop: true
    readonly property string shown_hint: enabled ? "" : hint
    readonly property bool show_active_mark: active && enabled
    readonly property point window_position: window_point()
    readonly property bool hovered: touch.containsMouse
    readonly property bool pressed: touch.pressed
    // The tint the icon is drawn in, "" for its own colours.
    readonly property string tint: {
        const c = show_active_mark && icon_color.a > 0 ? Qt.color("#0F6B66") : icon_color;
        if (c.a === 0)
            return "";
        const hex = v => ("0" + Math.round(v * 255).toString(16).toUpperCase()).slice(-2);
        return hex(c.r) + hex(c.g) + hex(c.b);
    }

    signal clicked()

    function window_point() {
        // Reads x and y so that the binding follows the button's own moves at least.
        void (x + y + width + height);
        const p = button.mapToItem(null, 0, 0);
        return Qt.point(p.x, p.y);
    }

    width: 32
    height: 32
    implicitWidth: 32
    implicitHeight: 32
    activeFocusOnTab: tab_stop && enabled
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            event.accepted = true;
            if (!button.enabled)
                return;
            HintState.shown = false;
            HintState.expanded = false;
            button.clicked();
        }
    }

    Rectangle {
        objectName: "face"
        width: 32
        height: 32
        radius: 4
        color: !button.enabled ? "transparent"
             : touch.pressed ? "#E0E0E0"
             : button.active ? "#E8F3F2"
             : touch.containsMouse ? "#F0F0F0" : "transparent"
    }

    Rectangle {
        objectName: "focus_ring"
        visible: button.activeFocus
        width: 32
        height: 32
        radius: 4
        color: "transparent"
        border.width: 2
        border.color: "#242424"
    }

    Item {
        objectName: "icon_layer"
        x: 6
        y: 6
        width: 20
        height: 20
        opacity: button.enabled ? 1 : 0.3
        Image {
            objectName: "icon"
            width: 20
            height: 20
            sourceSize: Qt.size(20, 20)
            source: button.icon === "" ? ""
                  : "image://icon/" + button.icon + (button.tint === "" ? "" : "?tint=" + button.tint)
            // Assistive technology reads the button as its icon, named by the tip.
            Accessible.role: Accessible.Graphic
            Accessible.name: button.tool_tip
        }
    }

    Loader {
        objectName: "active_mark"
        active: button.show_active_mark
        x: 9
        y: 29
        sourceComponent: Rectangle {
            width: 14
            height: 2
            radius: 1
            color: "#0F6B66"
        }
    }

    MouseArea {
        id: touch
        objectName: "touch"
        width: 32
        height: 32
        hoverEnabled: true
        Accessible.ignored: true

        onContainsMouseChanged: {
            if (containsMouse) {
                const p = button.window_point();
                // The pointer's coming here is told before its leaving the control it came from:
                // the tip goes idle first, so that the window's delay starts over.
                HintState.shown = false;
                HintState.source = touch;
                HintState.text = button.tool_tip;
                HintState.title = button.shown_hint;
                HintState.anchor_x = p.x;
                HintState.anchor_y = p.y;
                HintState.anchor_width = 32;
                HintState.anchor_height = 32;
                HintState.expanded = false;
                HintState.shown = true;
            } else {
                // The pointer's leaving is told after its coming to the next control: a hint that
                // control has taken over is its own to end.
                if (HintState.source !== null && HintState.source !== touch)
                    return;
                HintState.shown = false;
                HintState.expanded = false;
            }
        }
        onClicked: {
            if (!button.enabled)
                return;
            HintState.shown = false;
            HintState.expanded = false;
            button.clicked();
        }
    }

    onShown_hintChanged: {
        if (touch.containsMouse)
            HintState.title = button.shown_hint;
    }
}
