// The module's one rich text element: a message part's `rich_text`, which markdown_blocks made
// from a model's Markdown keeping only strong, emphasis, strikethrough, inline code and http,
// https and mailto links, every other punctuation escaped (so no HTML and no image reaches it),
// drawn as Markdown. A link click leaves as `link_activated(target)` for the message, whose
// callback opens web and mail addresses only.
//
// A long text is drawn as bands of whole lines (RichTextBands), one text element each: as an
// answer streams in, only its last band is laid out and drawn again. A short one is one band.
import QtQuick
import Corvella.Pane

Item {
    id: rich

    property string text: ""
    property color color: "#242424"
    property font font: Qt.font({ pixelSize: 13 })

    signal link_activated(string target)

    implicitHeight: bands.last !== "" ? bands.last_y + last_band.implicitHeight
                                      : first_band.implicitHeight
    clip: true
    Accessible.ignored: true

    RichTextBands {
        id: bands
        text: rich.text
        pixel_size: rich.font.pixelSize
        width: rich.width
    }

    Text {
        id: first_band
        width: rich.width
        text: bands.first
        textFormat: Text.MarkdownText
        color: rich.color
        linkColor: "#0F6B66"
        font: rich.font
        wrapMode: Text.WordWrap
        Accessible.ignored: true
        onLinkActivated: link => rich.link_activated(link)
    }
    Repeater {
        model: RecordRows {
            values: bands.middle
        }
        delegate: Text {
            required property var record
            y: record.y
            width: rich.width
            text: record.text
            textFormat: Text.MarkdownText
            color: rich.color
            linkColor: "#0F6B66"
            font: rich.font
            wrapMode: Text.WordWrap
            Accessible.ignored: true
            onLinkActivated: link => rich.link_activated(link)
        }
    }
    Text {
        id: last_band
        visible: bands.last !== ""
        y: bands.last_y
        width: rich.width
        text: bands.last
        textFormat: Text.MarkdownText
        color: rich.color
        linkColor: "#0F6B66"
        font: rich.font
        wrapMode: Text.WordWrap
        Accessible.ignored: true
        onLinkActivated: link => rich.link_activated(link)
    }
}
