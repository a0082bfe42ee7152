// A paragraph of an answer: the part's rich text, wrapped at the part row's width. Reports its
// widths (widest unbreakable run, one-line width) and its height to the part row; its link
// clicks leave as the rich text's `link_activated`.
import QtQuick
import Corvella.Pane

PartRichText {
    id: block

    // Whether the widths are wanted (the message hugs its blocks); unwanted, they stay 0 and the
    // text is not measured.
    property bool measures_widths: true

    // Read through ChatRecords: the rich text's `part` is untyped (it may be unset), and a
    // binding that reads a field of an untyped value runs in the script interpreter.
    readonly property string measured_text: measures_widths ? ChatRecords.rich_text_of(part) : ""
    readonly property real min_width: RichTextMeasure.min_width(measured_text, 13)
    readonly property real preferred_width: Math.max(min_width, RichTextMeasure.natural_width(measured_text, 13))
    readonly property real block_height: Math.ceil(implicitHeight)

    height: block_height
    color: "#242424"
    font.pixelSize: 13
}
