// One list item of an answer: indented by its depth × 18, its marker right-aligned in a column
// of max(marker_chars × 7.5, 8) px (single precision), the item's rich text 6 px after it. The
// indent stops growing where the text would keep less than 96 px (whole steps of 18), and an
// item whose text runs right to left is mirrored: indent and marker at the right, the text to
// their left.
import QtQuick
import Corvella.Pane

Item {
    id: block

    property messagePart part
    // Whether the widths are wanted (the message hugs its blocks); unwanted, they stay 0 and the
    // text is not measured.
    property bool measures_widths: true
    signal link_activated(string target)

    readonly property string measured_text: measures_widths ? part.rich_text : ""
    readonly property real marker_width: Math.max(Math.fround(part.marker_chars * 7.5), 8)
    readonly property real deepest_indent: Math.max(0, Math.floor((width - marker_width - 6 - 96) / 18) * 18)
    readonly property real indent: Math.min(Math.fround(part.depth * 18), deepest_indent)
    readonly property real text_x: indent + marker_width + 6
    readonly property bool right_to_left: part.right_to_left
    readonly property real min_width: text_x + RichTextMeasure.min_width(measured_text, 13)
    readonly property real preferred_width:
        text_x + Math.max(RichTextMeasure.min_width(measured_text, 13), RichTextMeasure.natural_width(measured_text, 13))
    readonly property real block_height: Math.max(item_text.height, Math.ceil(marker.implicitHeight))

    height: block_height

    Text {
        id: marker
        objectName: "list_marker"
        x: block.right_to_left ? block.width - block.indent - block.marker_width : block.indent
        width: block.marker_width
        height: block.height
        text: block.part.label
        textFormat: Text.PlainText
        color: "#242424"
        font.pixelSize: 13
        horizontalAlignment: block.right_to_left ? Text.AlignLeft : Text.AlignRight
    }
    PartRichText {
        id: item_text
        objectName: "list_text"
        x: block.right_to_left ? 0 : block.text_x
        width: Math.max(block.width - block.text_x, 0)
        height: Math.ceil(implicitHeight)
        part: block.part
        color: "#242424"
        font.pixelSize: 13
        onLink_activated: target => block.link_activated(target)
    }
}
