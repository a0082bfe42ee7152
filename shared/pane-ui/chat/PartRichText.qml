// The module's one rich text element: a message part's `rich_text`, which markdown_blocks made
// from a model's Markdown keeping only strong, emphasis, strikethrough, inline code and http,
// https and mailto links, every other punctuation escaped (so no HTML and no image reaches it),
// drawn as Markdown. A link click leaves as `link_activated(target)` for the message, whose
// callback opens web and mail addresses only.
//
// A long text is drawn as bands of whole lines (RichTextBands), one text element each: as an
// answer streams in, only its last band is laid out and drawn again. A short one is one band.
// The drawing is cut to the element's width and height. Each band clips on its own, reaching a
// line's height into its neighbours (so no glyph is cut where two bands meet): a clip that moved
// with the growing bottom would have every band under it drawn again.
import QtQuick
import Corvella.Pane

Item {
    id: rich

    property string text: ""
    property color color: "#242424"
    property font font: Qt.font({ pixelSize: 13 })

    signal link_activated(string target)

    readonly property bool banded: bands.last !== ""
    // How far a band's clip reaches past its own lines.
    readonly property real overlap: Math.ceil(rich.font.pixelSize)

    implicitHeight: banded ? bands.last_y + last_band.implicitHeight : first_band.implicitHeight
    Accessible.ignored: true

    RichTextBands {
        id: bands
        text: rich.text
        pixel_size: rich.font.pixelSize
        width: rich.width
    }

    Item {
        width: rich.width
        height: rich.banded ? Math.min(bands.first_bottom + rich.overlap, rich.height) : rich.height
        clip: true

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
    }
    Repeater {
        model: RecordRows {
            values: bands.middle
        }
        delegate: Item {
            id: middle_band
            required property var record
            y: record.y - rich.overlap
            width: rich.width
            height: record.bottom - record.y + 2 * rich.overlap
            clip: true

            Text {
                y: rich.overlap
                width: rich.width
                text: middle_band.record.text
                textFormat: Text.MarkdownText
                color: rich.color
                linkColor: "#0F6B66"
                font: rich.font
                wrapMode: Text.WordWrap
                Accessible.ignored: true
                onLinkActivated: link => rich.link_activated(link)
            }
        }
    }
    Item {
        visible: rich.banded
        y: bands.last_y - rich.overlap
        width: rich.width
        height: Math.max(rich.height - y, 0)
        clip: true

        Text {
            id: last_band
            y: rich.overlap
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
}
