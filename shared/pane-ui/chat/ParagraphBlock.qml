// A paragraph of an answer: the part's rich text, wrapped at the part row's width. Reports its
// widths (widest unbreakable run, one-line width) and its height to the part row.
import QtQuick
import Corvella.Pane

Text {
    id: block

    property var part: null
    signal link_activated(string target)

    readonly property string rich: part ? part.rich_text : ""
    readonly property real min_width: RichTextMeasure.min_width(rich, 13)
    readonly property real preferred_width: Math.max(min_width, RichTextMeasure.natural_width(rich, 13))
    readonly property real block_height: Math.ceil(implicitHeight)

    height: block_height
    text: rich
    textFormat: Text.MarkdownText
    color: "#242424"
    linkColor: "#0F6B66"
    font.pixelSize: 13
    wrapMode: Text.WordWrap
    clip: true
    Accessible.ignored: true
    onLinkActivated: link => {
        if (block.part)
            block.link_activated(link);
    }
}
