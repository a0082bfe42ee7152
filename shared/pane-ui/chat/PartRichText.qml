// The module's one rich text element: a message part's `rich_text`, which markdown_blocks made
// from a model's Markdown keeping only strong, emphasis, strikethrough, inline code and http,
// https and mailto links, every other punctuation escaped (so no HTML and no image reaches it),
// drawn as Markdown. A link click leaves as `link_activated(target)` for the message, whose
// callback opens web and mail addresses only.
import QtQuick

Text {
    id: rich

    signal link_activated(string target)

    textFormat: Text.MarkdownText
    color: "#242424"
    linkColor: "#0F6B66"
    font.pixelSize: 13
    wrapMode: Text.WordWrap
    clip: true
    Accessible.ignored: true
    onLinkActivated: link => rich.link_activated(link)
}
