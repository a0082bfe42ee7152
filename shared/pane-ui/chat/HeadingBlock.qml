// A heading of an answer: the part's rich text (wholly strong) at 16, 15 or 14 px by its level in
// a bold face, 2 px below the block's top; the block is 2 px taller than its text.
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
    readonly property real level: part.depth
    readonly property int pixel_size: Math.abs(level - 1) < 0.000001 ? 16
                                    : Math.abs(level - 2) < 0.000001 ? 15 : 14
    readonly property real min_width: Math.max(RichTextMeasure.min_width(measured_text, pixel_size), 0)
    readonly property real preferred_width: Math.max(RichTextMeasure.natural_width(measured_text, pixel_size), min_width)
    readonly property real block_height: heading.height + 2

    height: block_height

    PartRichText {
        id: heading
        objectName: "heading_text"
        y: 2
        width: block.width
        height: Math.ceil(implicitHeight)
        part: block.part
        color: "#242424"
        font.pixelSize: block.pixel_size
        // Bold as its strong span: a heading of plain words is then drawn as plain text.
        font.bold: true
        onLink_activated: target => block.link_activated(target)
    }
}
