// A piece of code or tool text: an optional 11 px caption, and under it a rounded box of
// "Consolas" 11 px wrapped text. The box grows with the text up to `max_scroll_height`; beyond it
// the text scrolls vertically with the pane's scroll bar. Display only: nothing to select or copy.
// A box that scrolls is a stop of the keyboard's Tab (a press in it gives it the keys too): the
// arrows scroll it a line (Left and Right sideways), Page Up and Page Down a box less a line, Home
// and End to its top and bottom (to its sides where it scrolls only sideways).
import QtQuick
import Corvella.Pane

Item {
    id: block

    property string caption: ""
    property string code: ""
    property bool shows_error: false
    property color background: "#F3F3F3"
    property real max_scroll_height: 140
    // Lines kept whole (a table's): a line wider than the box scrolls sideways, with the wheel's
    // sideways turns and the bottom scroll bar, instead of wrapping into the next row.
    property bool keeps_lines: false

    readonly property bool has_caption: caption !== ""
    readonly property real caption_height: has_caption ? Math.ceil(caption_text.implicitHeight) + 4 : 0
    readonly property real code_height: Math.ceil(code_text.implicitHeight)
    readonly property real code_width: keeps_lines ? Math.ceil(code_text.implicitWidth) : 0
    // A kept line wider than the box leaves 14 px under the text for the bottom scroll bar.
    readonly property bool scrolls_sideways: keeps_lines && code_width + 16 > width
    // The code's height in its view: the text, its margins and a sideways bar's row.
    readonly property real content_height: code_height + 12 + (scrolls_sideways ? 14 : 0)
    readonly property real scroll_height: Math.min(content_height, max_scroll_height)
    readonly property real block_height: caption_height + scroll_height
    readonly property real min_width: 0
    readonly property real preferred_width: 0
    readonly property bool scroll_bar_shown: bars.item ? bars.item.vertical_shown : false
    readonly property bool scrolls_down: content_height > max_scroll_height
    readonly property bool scrolls: scrolls_sideways || scrolls_down

    height: block_height

    Text {
        id: caption_text
        objectName: "code_caption"
        visible: block.has_caption
        width: block.width
        height: block.caption_height
        text: block.caption
        textFormat: Text.PlainText
        font.pixelSize: 11
        color: "#767676"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Rectangle {
        id: box
        objectName: "code_box"
        y: block.caption_height
        width: block.width
        height: block.scroll_height
        radius: 6
        color: block.shows_error ? "#FDF3F4" : block.background
        clip: true
        readonly property Flickable code_view: view
        activeFocusOnTab: block.scrolls

        // The view moved by `dx` and `dy`, within its content.
        function scroll(dx, dy) {
            view.contentX = Math.max(0, Math.min(view.contentX + dx, view.contentWidth - view.width));
            view.contentY = Math.max(0, Math.min(view.contentY + dy,
                                                 view.contentHeight - view.height));
        }
        Keys.onPressed: event => {
            const line = 16;
            const page = Math.max(box.height - line, line);
            const far = view.contentHeight + view.contentWidth;
            const down = block.scrolls_down;
            const side = block.scrolls_sideways;
            let dx = 0;
            let dy = 0;
            if (event.key === Qt.Key_Up && down)
                dy = -line;
            else if (event.key === Qt.Key_Down && down)
                dy = line;
            else if (event.key === Qt.Key_PageUp && down)
                dy = -page;
            else if (event.key === Qt.Key_PageDown && down)
                dy = page;
            else if (event.key === Qt.Key_Left && side)
                dx = -48;
            else if (event.key === Qt.Key_Right && side)
                dx = 48;
            else if (event.key === Qt.Key_Home || event.key === Qt.Key_End) {
                const to = event.key === Qt.Key_Home ? -far : far;
                if (down)
                    dy = to;
                else
                    dx = to;
            } else {
                return;
            }
            event.accepted = true;
            box.scroll(dx, dy);
        }

        Flickable {
            id: view
            objectName: "code_view"
            anchors.fill: parent
            contentWidth: block.scrolls_sideways ? block.code_width + 16 : width
            contentHeight: block.content_height
            boundsBehavior: Flickable.StopAtBounds
            interactive: false
            // The wheel scrolls the text while there is more of it than the box shows; otherwise
            // it goes on to whatever scrolls around the block.
            WheelHandler {
                enabled: view.contentHeight > view.height
                onWheel: event => {
                    const step = event.pixelDelta.y !== 0 ? event.pixelDelta.y
                                                          : event.angleDelta.y / 120 * 48;
                    view.contentY = Math.max(0, Math.min(view.contentY - step,
                                                         view.contentHeight - view.height));
                }
            }
            WheelHandler {
                enabled: block.scrolls_sideways
                orientation: Qt.Horizontal
                onWheel: event => {
                    const step = event.pixelDelta.x !== 0 ? event.pixelDelta.x
                                                          : event.angleDelta.x / 120 * 48;
                    view.contentX = Math.max(0, Math.min(view.contentX - step,
                                                         view.contentWidth - view.width));
                }
            }

            Text {
                id: code_text
                objectName: "code_text"
                x: 8
                y: 6
                width: block.keeps_lines ? implicitWidth : Math.max(block.width - 22, 0)
                height: block.code_height
                // Each line opens with a left-to-right mark: code reads left to right whatever
                // script a line starts with ("total = \u05E1\u05DA" is not turned round).
                text: block.code.replace(/^/gm, "\u200E")
                textFormat: Text.PlainText
                font.family: "Consolas"
                font.pixelSize: 11
                color: block.shows_error ? "#C50F1F" : "#242424"
                wrapMode: block.keeps_lines ? Text.NoWrap : Text.Wrap
                // Code reads left to right whatever its script: a line that starts right to left
                // is not aligned to the right.
                horizontalAlignment: Text.AlignLeft
                Accessible.role: Accessible.StaticText
                Accessible.name: block.code
            }
        }
        // A press in a box that scrolls gives it the keys, and goes on to what lies beneath.
        MouseArea {
            objectName: "code_touch"
            anchors.fill: parent
            enabled: block.scrolls
            Accessible.ignored: true
            onPressed: mouse => {
                box.forceActiveFocus(Qt.MouseFocusReason);
                mouse.accepted = false;
            }
        }
        // A text that scrolls sideways keeps its last 14 px for the bottom bar: the lines
        // scrolled under them are covered, so the bar never stands over a line (the content's
        // end has room for the row, so the last line shows above it). The cover is the box's
        // colour with its rounded bottom corners.
        Item {
            objectName: "code_bar_row"
            visible: block.scrolls_sideways
            y: box.height - 14
            width: box.width
            height: 14
            clip: true

            Rectangle {
                y: -box.radius
                width: box.width
                height: 14 + box.radius
                radius: box.radius
                color: box.color
            }
        }
        // The bars exist only while the text can scroll (most code blocks of an answer never
        // do): an answer streamed in makes many blocks, and two bars each would cost more than
        // the rest of the block.
        Loader {
            id: bars
            objectName: "code_scroll_bars"
            anchors.fill: parent
            // Read from the block's own sizes, not the view's: while the block is made, the
            // view has no height until its anchors are complete, and the bars would be made and
            // dropped again.
            active: block.scrolls_sideways || block.content_height > block.max_scroll_height
            sourceComponent: ScrollBars {
                view: box.code_view
                horizontal_policy: block.scrolls_sideways ? 0 : 1
            }
        }
        FocusRing {
            radius: box.radius
        }
    }
}
