// One scroll bar of a scrolling area: 14 wide along the area's right edge (vertical) or bottom
// edge (horizontal), a 2 px thumb until the pointer is over it, then a track, a 6 px thumb and two
// arrow buttons. The bar itself keeps nothing but the press record of a drag; everything else
// follows the area and the pointer.
//
// The area's scroll offset is the toolkit's content position: `value` is `contentY` (or
// `contentX`), 0 at the start, `maximum` at the end. Its user places the bar over the area, at the
// area's position and size, and tells it whether the other bar of the area is shown.
import QtQuick
import QtQuick.Shapes
import Corvella.Pane

Item {
    id: bar

    property Flickable area: null
    property bool vertical: true
    // 0 as needed, 1 never shown, 2 always shown.
    property int policy: 0
    // The other bar of the area is shown: this one leaves it the 14 × 14 corner.
    property bool other_shown: false

    // Raised when the user moved the area through the bar: a drag, the wheel over it or a click
    // on an arrow. A view that follows its end learns from it that the user scrolled away.
    signal scrolled()

    readonly property bool dark: PaneTheme.color_scheme === 1
    readonly property real visible_length: area === null ? 0 : (vertical ? area.height : area.width)
    readonly property real content_length: area === null ? 0
        : (vertical ? area.contentHeight : area.contentWidth)
    readonly property real maximum: content_length - visible_length
    readonly property real value: area === null ? 0 : (vertical ? area.contentY : area.contentX)
    readonly property real length: Math.max(visible_length - (other_shown ? 14 : 0), 0)
    readonly property bool shown: policy === 2 || (policy === 0 && maximum > 0)
    readonly property bool hovered: drag_area.containsMouse || start_button.containsMouse
                                    || end_button.containsMouse

    // Nothing to scroll leaves the thumb at the end of the first arrow's room with no length, so
    // that no position ever divides by a maximum of 0. `full_thumb_length` is the length the
    // area's sizes give now, `thumb_length` the drawn one, which goes there over 150 ms.
    // The room each arrow takes at an end: 16, or none where the track between the arrows would
    // not hold the thumb with 8 to move in (a bar shorter than its thumb and arrows moves its
    // thumb along its whole length, and has no arrows).
    readonly property real end_room: length - 32 >= Math.min(length, 16) + 8 ? 16 : 0
    readonly property real full_thumb_length: maximum > 0
        ? Math.max((length - 2 * end_room) * visible_length / content_length,
                   Math.min(length, 16)) : 0
    property real thumb_length: full_thumb_length
    // A bar that is not drawn takes its new length at once: nothing animates unseen.
    Behavior on thumb_length {
        enabled: bar.visible
        NumberAnimation {
            duration: 150
            easing.type: Easing.Bezier
            easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
        }
    }
    readonly property real thumb_position: maximum > 0
        ? end_room + value / maximum * (length - 2 * end_room - thumb_length) : end_room
    property real thickness: hovered ? 6 : 2
    Behavior on thickness {
        NumberAnimation {
            duration: 150
            easing.type: Easing.Bezier
            easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
        }
    }

    // Taken when the left button goes down on the bar: the pointer, and where on the track the
    // thumb then stood (its distance from the end of the first arrow's room).
    property real pressed_x: 0
    property real pressed_y: 0
    property real pressed_place: 0

    visible: shown
    x: vertical ? (area === null ? 0 : area.width - 14) : 0
    y: vertical ? 0 : (area === null ? 0 : area.height - 14)
    width: vertical ? 14 : length
    height: vertical ? length : 14

    function scroll_to(position) {
        if (area === null)
            return;
        if (vertical)
            area.contentY = position;
        else
            area.contentX = position;
    }
    // The track's room for the thumb to move in, at the thumb's length for the area's sizes now.
    function room() {
        return length - 2 * end_room - full_thumb_length;
    }
    function take_press_record(px, py) {
        pressed_x = px;
        pressed_y = py;
        const room_now = room();
        pressed_place = maximum > 0 && room_now > 0
            ? Math.max(0, Math.min(room_now, value / maximum * room_now)) : 0;
    }
    // During a drag the thumb goes where the pointer takes it from where it was pressed, and the
    // area's offset is that place on the track read against the area's sizes of this move: a
    // content that grew or shrank since the press (rows made as they come into view) moves the
    // thumb under a pointer that stays, and the pointer's next move still counts from its press.
    // A pointer past either end of the bar (a press beside the thumb, dragged on past the track)
    // takes the area to that end.
    function drag_to(px, py) {
        if (area === null)
            return;
        // A bar too short for its thumb has no room to map the pointer onto.
        const room_now = room();
        if (!(room_now > 0))
            return;
        const along = vertical ? py : px;
        const place = pressed_place + along - (vertical ? pressed_y : pressed_x);
        let target = along < 0 ? 0 : along > length ? maximum : place / room_now * maximum;
        if (isNaN(target))
            target = maximum;
        scroll_to(Math.max(0, Math.min(maximum, target)));
        bar.scrolled();
    }
    // Answers whether the wheel moved the area along this bar's axis.
    function wheel_by(delta) {
        if (area === null || Math.abs(delta) < 1e-6)
            return false;
        scroll_to(-Math.max(-maximum, Math.min(0, -value + delta)));
        bar.scrolled();
        return true;
    }
    function step_back() {
        scroll_to(-Math.min(-value + 10, 0));
        bar.scrolled();
    }
    function step_forward() {
        let offset = Math.max(-value - 10, -maximum);
        if (isNaN(offset))
            offset = -maximum;
        scroll_to(-offset);
        bar.scrolled();
    }

    Rectangle {
        objectName: bar.vertical ? "vertical_track" : "horizontal_track"
        width: bar.width
        height: bar.height
        radius: 7
        border.width: 1
        border.color: "transparent"
        color: !bar.hovered ? "transparent" : bar.dark ? "#2C2C2C" : "#F0F0F0"

        Item {
            width: parent.width
            height: parent.height
            clip: true

            Rectangle {
                objectName: bar.vertical ? "vertical_thumb" : "horizontal_thumb"
                x: bar.vertical ? 10 - bar.thickness : bar.thumb_position
                y: bar.vertical ? bar.thumb_position : 10 - bar.thickness
                width: bar.vertical ? bar.thickness : bar.thumb_length
                height: bar.vertical ? bar.thumb_length : bar.thickness
                radius: bar.thickness / 2
                color: bar.dark ? Qt.rgba(1, 1, 1, 0x14 / 255) : Qt.rgba(0, 0, 0, 0x73 / 255)
            }
        }
    }

    MouseArea {
        id: drag_area
        objectName: bar.vertical ? "vertical_drag" : "horizontal_drag"
        width: bar.width
        height: bar.height
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        Accessible.ignored: true
        onPressed: mouse => bar.take_press_record(mouse.x, mouse.y)
        onPositionChanged: mouse => {
            if (pressed)
                bar.drag_to(mouse.x, mouse.y);
        }
        onWheel: wheel => {
            const pixels = bar.vertical ? wheel.pixelDelta.y : wheel.pixelDelta.x;
            const angle = bar.vertical ? wheel.angleDelta.y : wheel.angleDelta.x;
            wheel.accepted = bar.wheel_by(pixels !== 0 ? pixels : angle / 120 * 48);
        }
    }

    component ArrowButton: MouseArea {
        id: button
        // -1 towards the start (up, left), 1 towards the end (down, right).
        property int direction: -1
        readonly property int state_number: pressed ? 1 : containsMouse ? 2 : 0
        width: bar.vertical ? 8 : 6
        height: bar.vertical ? 6 : 8
        opacity: bar.hovered ? 1 : 0
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        Accessible.ignored: true
        onClicked: direction < 0 ? bar.step_back() : bar.step_forward()

        Shape {
            id: chevron
            // The icon keeps its view box's proportion (8 × 6 standing, 6 × 8 lying).
            property real across: bar.vertical ? (button.pressed ? 6 : 8) : (button.pressed ? 4 : 6)
            Behavior on across {
                NumberAnimation {
                    duration: 150
                    easing.type: Easing.Bezier
                    easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
                }
            }
            width: across
            height: bar.vertical ? across * 6 / 8 : across * 8 / 6
            x: (button.width - width) / 2
            y: (button.height - height) / 2
            antialiasing: true
            property color tint: button.state_number === 2
                ? (bar.dark ? Qt.rgba(1, 1, 1, 0xC9 / 255) : Qt.rgba(0, 0, 0, 0x99 / 255))
                : (bar.dark ? Qt.rgba(1, 1, 1, 0x14 / 255) : Qt.rgba(0, 0, 0, 0x73 / 255))
            Behavior on tint {
                ColorAnimation {
                    duration: 150
                }
            }

            // A filled triangle, drawn as a mask in the tint: its point lies towards
            // `direction` on the bar's axis, its base along the opposite edge.
            ShapePath {
                strokeColor: "transparent"
                strokeWidth: 0
                fillColor: chevron.tint
                startX: bar.vertical ? 0.5 : (button.direction < 0 ? chevron.width - 0.5 : 0.5)
                startY: bar.vertical ? (button.direction < 0 ? chevron.height - 0.5 : 0.5) : 0.5
                PathLine {
                    x: bar.vertical ? chevron.width / 2
                                    : (button.direction < 0 ? 0.5 : chevron.width - 0.5)
                    y: bar.vertical ? (button.direction < 0 ? 0.5 : chevron.height - 0.5)
                                    : chevron.height / 2
                }
                PathLine {
                    x: bar.vertical ? chevron.width - 0.5
                                    : (button.direction < 0 ? chevron.width - 0.5 : 0.5)
                    y: bar.vertical ? (button.direction < 0 ? chevron.height - 0.5 : 0.5)
                                    : chevron.height - 0.5
                }
                PathLine {
                    x: bar.vertical ? 0.5 : (button.direction < 0 ? chevron.width - 0.5 : 0.5)
                    y: bar.vertical ? (button.direction < 0 ? chevron.height - 0.5 : 0.5) : 0.5
                }
            }
        }
    }

    ArrowButton {
        id: start_button
        objectName: bar.vertical ? "up_button" : "left_button"
        visible: bar.end_room > 0
        direction: -1
        x: bar.vertical ? 3 : 4
        y: bar.vertical ? 4 : 3
    }
    ArrowButton {
        id: end_button
        objectName: bar.vertical ? "down_button" : "right_button"
        visible: bar.end_room > 0
        direction: 1
        x: bar.vertical ? 3 : bar.length - 10
        y: bar.vertical ? bar.length - 10 : 3
    }
}
