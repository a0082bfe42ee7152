// What the chat area shows while the chat has no messages: a sparkle, "How can I help?", a short
// explanation and three suggestion chips. A chip's click raises `send_message` with its text,
// which the chat view sends as if typed; the empty state itself stays until the message arrives.
// The chat view gives it its width and its slot's height; the block is centred in that height
// with 24 px padding all round, the chips min(width − 48, 260) wide and centred.
import QtQuick
import Corvella.Pane

Item {
    id: empty

    signal send_message(string text)

    readonly property var suggestions: ["Tidy up this slide", "Shorten the title",
        "Check against the template"]
    readonly property string title: "How can I help?"
    readonly property string description:
        "Ask me to restyle a slide, tidy a layout or rewrite text so it follows your template."

    readonly property real content_width: width - 48
    readonly property real title_height: Math.ceil(title_text.implicitHeight)
    // The description takes its natural width up to 280, centred, and wraps within it.
    readonly property real description_width:
        Math.max(0, Math.min(content_width, 280, Math.ceil(description_measure.implicitWidth)))
    readonly property real description_height: Math.ceil(description_text.implicitHeight)
    readonly property real chip_width: Math.max(0, Math.min(content_width, 260))
    readonly property real chip_x: Math.max(0, content_width - chip_width) / 2
    // 14 above the first chip, 32 a chip, 6 between them.
    readonly property real list_height: 14 + 32 * suggestions.length
                                        + 6 * (suggestions.length - 1)
    readonly property real block_height: 38 + title_height + description_height + list_height
                                         + 3 * 6
    // What the empty state asks of the chat view's layout.
    readonly property real preferred_height: block_height + 48
    // Centred while it fits; from the top padding down when it does not.
    readonly property real block_y: 24 + Math.max(0, height - preferred_height) / 2
    readonly property real title_y: block_y + 38 + 6
    readonly property real description_y: title_y + title_height + 6
    readonly property real list_y: description_y + description_height + 6

    x: 0
    y: 0
    implicitHeight: preferred_height

    Item {
        objectName: "empty_icon_box"
        x: 24
        y: empty.block_y
        width: empty.content_width
        height: 38

        Image {
            objectName: "empty_icon"
            x: Math.max(0, empty.content_width - 32) / 2
            y: 0
            width: 32
            height: 32
            sourceSize: Qt.size(32, 32)
            source: "image://icon/chat/sparkle?tint=0F6B66"
            Accessible.role: Accessible.Graphic
        }
    }

    Text {
        id: title_text
        objectName: "empty_title"
        x: 24
        y: empty.title_y
        width: empty.content_width
        height: empty.title_height
        textFormat: Text.PlainText
        text: empty.title
        font.pixelSize: 15
        font.weight: 600
        color: "#242424"
        horizontalAlignment: Text.AlignHCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Text {
        id: description_measure
        visible: false
        textFormat: Text.PlainText
        text: empty.description
        font.pixelSize: 12
        Accessible.ignored: true
    }

    Text {
        id: description_text
        objectName: "empty_description"
        x: 24 + (empty.content_width - empty.description_width) / 2
        y: empty.description_y
        width: empty.description_width
        height: empty.description_height
        textFormat: Text.PlainText
        text: empty.description
        font.pixelSize: 12
        color: "#616161"
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Item {
        objectName: "empty_suggestions"
        x: 24
        y: empty.list_y
        width: empty.content_width
        height: empty.list_height

        Repeater {
            model: empty.suggestions

            Item {
                id: suggestion_row
                required property int index
                required property string modelData

                x: 0
                y: 14 + index * (32 + 6)
                width: empty.content_width
                height: 32

                SuggestionChip {
                    objectName: "empty_chip"
                    x: empty.chip_x
                    y: 0
                    width: empty.chip_width
                    label: suggestion_row.modelData
                    onClicked: empty.send_message(suggestion_row.modelData)
                }
            }
        }
    }
}
