// A quoted passage of an answer: a 2 px grey bar down the left side and the quoted rich text in
// muted grey 10 px to its right; the bar runs the text's full height.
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
    readonly property real min_width: RichTextMeasure.min_width(measured_text, 13) + 10
    readonly property real preferred_width:
        Math.max(RichTextMeasure.min_width(measured_text, 13), RichTextMeasure.natural_width(measured_text, 13)) + 10
    readonly property real block_height: quoted.height

    height: block_height

    Rectangle {
        width: 2
        height: block.height
        radius: 1
        color: "#D1D1D1"
    }
    PartRichText {
        id: quoted
        objectName: "quote_text"
        x: 10
        width: Math.max(block.width - 10, 0)
        height: Math.ceil(implicitHeight)
        part: block.part
        color: "#616161"
        font.pixelSize: 13
        onLink_activated: target => block.link_activated(target)
    }
}
