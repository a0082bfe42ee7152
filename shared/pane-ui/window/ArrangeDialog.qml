// The frame the arrange dialogs share: a card with the title and description, the dialog's own
// rows, and Cancel and Apply at the bottom right in a 30 px row (the buttons 2 below its top).
// Its height is 12 above, 14 below and 10 between the blocks, plus the blocks themselves. Its host places it (x, y, width, below_y) and
// handles `cancel` and `apply`; the dialog builds its command in `apply_pressed`.
//
// Given less height than that (`max_height`, the host's room), the title, description and rows
// scroll (the wheel, the scroll bar, and Tab bringing a field into view) while the button row
// stays at the bottom: every control stays reachable in the shortest pane. While `refused` (a
// box holds a text that is no value) Apply is disabled and a line above the buttons says why.
// Return in a field applies the dialog as Apply does.
import QtQuick
import Corvella.Pane

Item {
    id: dialog

    property string title: ""
    property string description: ""
    property real below_y: 0
    // The height the host has room for.
    property real max_height: Infinity
    // The prefix of the frame's object names ("dialog_title", "dialog_apply", ...).
    property string part_prefix: "dialog"
    // A box of the dialog holds a text that is no value: Apply waits until it is mended.
    property bool refused: false
    // What the line above the buttons says while `refused`.
    property string refusal_text: "A box framed in red holds no whole number: correct it to apply."
    // The line's words for a box of decimals: the number written as the user's format writes it.
    readonly property string decimal_refusal_text: "A box framed in red holds no number such as "
        + UserNumberFormat.text(1.5) + ": correct it to apply."
    default property alias rows: content.data
    readonly property real scrolled_height: 12 + heading.height + 10
        + (content.height > 0 ? content.height + 10 : 0)
    readonly property real footer_height: (refused ? refusal_note.height + 6 : 0) + 30 + 14
    readonly property real preferred_height: scrolled_height + footer_height
    readonly property alias scroller: scroller
    readonly property alias apply_button: apply_button

    signal cancel()
    signal apply(string command)
    signal apply_pressed()

    // A number as a command or a field shows it: the shortest text that reads back as the same
    // single-precision value, without a trailing ".0".
    function number_text(value) {
        const single = Math.fround(value);
        if (!isFinite(single))
            return String(single);
        for (let digits = 1; digits <= 9; ++digits) {
            const shortest = Number(single.toPrecision(digits));
            if (Math.fround(shortest) === single)
                return String(shortest);
        }
        return String(single);
    }

    // Apply, unless a box refuses its text.
    function apply_if_allowed() {
        if (!refused)
            dialog.apply_pressed();
    }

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

    // The item that has the keys, brought into view when it lies in the rows.
    function keep_focus_in_view() {
        const focused = dialog.Window.activeFocusItem;
        for (let at = focused; at; at = at.parent) {
            if (at === scroller.contentItem) {
                dialog.bring_into_view(focused);
                return;
            }
        }
    }
    // After the dialog's size changed: the rows' columns and flows place their items again only
    // as the next frame is laid out, so the focused field is looked for after that frame.
    PaneTimer {
        id: refocus_timer
        interval: 1
        onTriggered: dialog.keep_focus_in_view()
    }

    height: Math.max(Math.min(preferred_height, max_height), 0)

    // Return or Enter in a text field applies; a button takes its own.
    Keys.onPressed: event => {
        const focused = dialog.Window.activeFocusItem;
        if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && focused
                && focused.cursorPosition !== undefined) {
            dialog.apply_if_allowed();
            event.accepted = true;
        }
    }

    PopupCard {
        objectName: dialog.part_prefix + "_card"
        width: dialog.width
        height: dialog.height
    }
    MouseArea {
        objectName: dialog.part_prefix + "_blocker"
        width: dialog.width
        height: dialog.height
        Accessible.ignored: true
    }

    Flickable {
        id: scroller
        objectName: dialog.part_prefix + "_scroller"
        width: dialog.width
        height: Math.max(dialog.height - dialog.footer_height, 0)
        contentWidth: dialog.width
        contentHeight: dialog.scrolled_height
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
        // A shorter dialog never stays scrolled past its end, and the field that has the keys
        // comes back into view once the rows are laid out again (the width may change too).
        onHeightChanged: {
            const most = Math.max(contentHeight - height, 0);
            if (contentY > most)
                contentY = most;
            refocus_timer.restart();
        }
        onWidthChanged: refocus_timer.restart()

        Column {
            id: heading
            objectName: dialog.part_prefix + "_heading"
            x: 14
            y: 12
            width: dialog.width - 28
            spacing: 2
            Text {
                objectName: dialog.part_prefix + "_title"
                textFormat: Text.PlainText
                width: dialog.width - 28
                text: dialog.title
                font.family: "Segoe UI"
                font.pixelSize: 14
                font.weight: 600
                color: "#242424"
                wrapMode: Text.WordWrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                objectName: dialog.part_prefix + "_description"
                textFormat: Text.PlainText
                width: dialog.width - 28
                text: dialog.description
                font.family: "Segoe UI"
                font.pixelSize: 11
                color: "#616161"
                wrapMode: Text.WordWrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Column {
            id: content
            objectName: dialog.part_prefix + "_rows"
            x: 14
            y: heading.y + heading.height + 10
            width: dialog.width - 28
            spacing: 10
        }
    }
    ScrollBars {
        objectName: dialog.part_prefix + "_bars"
        width: scroller.width
        height: scroller.height
        view: scroller
        horizontal_policy: 1
    }
    // A hairline over the button row while rows lie below it, out of view.
    Rectangle {
        objectName: dialog.part_prefix + "_more_below"
        visible: scroller.contentY < scroller.contentHeight - scroller.height - 0.5
        x: 1
        y: scroller.height - 1
        width: dialog.width - 2
        height: 1
        color: "#E0E0E0"
    }
    // The field Tab (or a click) gives the keys to comes into view.
    Connections {
        target: dialog.Window.window
        function onActiveFocusItemChanged() {
            dialog.keep_focus_in_view();
        }
    }

    Text {
        id: refusal_note
        objectName: dialog.part_prefix + "_refusal"
        visible: dialog.refused
        textFormat: Text.PlainText
        x: 14
        y: dialog.height - dialog.footer_height
        width: dialog.width - 28
        text: dialog.refusal_text
        font.family: "Segoe UI"
        font.pixelSize: 11
        color: "#C50F1F"
        wrapMode: Text.WordWrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Item {
        id: buttons
        objectName: dialog.part_prefix + "_buttons"
        x: 14
        y: dialog.height - 14 - 30
        width: dialog.width - 28
        height: 30
        ActionButton {
            objectName: dialog.part_prefix + "_cancel"
            y: 2
            x: apply_button.x - 6 - width
            text: "Cancel"
            onClicked: dialog.cancel()
        }
        ActionButton {
            id: apply_button
            objectName: dialog.part_prefix + "_apply"
            y: 2
            x: buttons.width - width
            text: "Apply"
            primary: true
            enabled: !dialog.refused
            onClicked: dialog.apply_if_allowed()
        }
    }
}
