// A paragraph of an answer: the part's rich text, wrapped at the part row's width. Reports its
// widths (widest unbreakable run, one-line width) and its height to the part row; its link
// clicks leave as the rich text's `link_activated`.
import QtQuick
import Corvella.Pane

PartRichText {
    id: block

    property var part: null

    readonly property string rich: part ? part.rich_text : ""
    readonly property real min_width: RichTextMeasure.min_width(rich, 13)
    readonly property real preferred_width: Math.max(min_width, RichTextMeasure.natural_width(rich, 13))
    readonly property real block_height: Math.ceil(implicitHeight)

    height: block_height
    text: rich
    color: "#242424"
    font.pixelSize: 13
}
