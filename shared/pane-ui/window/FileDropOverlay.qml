// Covers the body while files are dragged over the pane: a paperclip over "Drop to attach to your
// message". Only a picture: it takes no input.
import QtQuick

Rectangle {
    id: backdrop

    // What the frame's column needs: the caption's widest word and never less than the icon, and
    // the caption's height under the icon and the gap of 8.
    readonly property real min_width: Math.max(widest_word(), 24)
    readonly property real min_height: Math.ceil(hint.implicitHeight) + 32

    function widest_word() {
        let widest = 0;
        for (const word of hint.text.split(/\s+/)) {
            if (word !== "")
                widest = Math.max(widest, caption_metrics.advanceWidth(word));
        }
        return Math.ceil(widest);
    }

    color: "#EBFFFFFF"

    FontMetrics {
        id: caption_metrics
        font: hint.font
    }

    Rectangle {
        id: frame
        objectName: "drop_frame"
        x: 8
        y: 8
        width: backdrop.width - 16
        height: backdrop.height - 16
        color: "#99E8F3F2"
        border.width: 2
        border.color: "#0F6B66"
        radius: 8

        // The two rows centred as a group: 24 + 8 + the hint's height.
        Item {
            id: group
            y: (frame.height - height) / 2
            width: frame.width
            height: 24 + 8 + hint.implicitHeight

            Image {
                objectName: "drop_icon"
                x: Math.max(group.width - 24, 0) / 2
                y: 0
                width: 24
                height: 24
                sourceSize: Qt.size(24, 24)
                source: "image://icon/pane/paperclip"
                Accessible.role: Accessible.Graphic
            }
            Text {
                id: hint
                objectName: "drop_hint"
                textFormat: Text.PlainText
                x: 0
                y: 32
                width: group.width
                text: "Drop to attach to your message"
                font.family: "Segoe UI"
                font.pixelSize: 13
                color: "#0F6B66"
                horizontalAlignment: Text.AlignHCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
