// A code part of an answer (a fenced block, or a table with its lines kept whole) as its block:
// the part's language as the caption over its code in a white box that scrolls past 240 px.
import QtQuick
import Corvella.Pane

CodeBlock {
    property messagePart part
    signal link_activated(string target)

    caption: part.label
    code: part.text
    keeps_lines: part.depth === 1
    background: "#FFFFFF"
    max_scroll_height: 240
}
