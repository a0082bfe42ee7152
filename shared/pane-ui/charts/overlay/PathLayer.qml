// One window-wide path of the chart overlay: SVG path data in window pixels drawn over the whole
// overlay in one of seven fixed styles. The layer is as large as the window and its units are
// the window's pixels, so a resize neither moves nor stretches the path. Its owner sizes it to
// the window and creates it only while the path text is not empty.
import QtQuick
import QtQuick.Shapes
import Corvella.Pane

Shape {
    id: layer

    enum Style {
        Faint,        // the element outline: black at 45 %, 1 px
        Ghost,        // the plot frame: teal at 40 %, 1 px
        Accent,       // the target path: teal, 1.5 px
        Orange,       // the guide lines: #E8590C, 1 px
        SoftOutline,  // the annotation's guide: teal at 70 %, 2 px
        Outline,      // the annotation's line: teal, 2 px
        Fill          // the annotation's heads: filled teal, no outline
    }

    property string commands: ""
    property int style: PathLayer.Style.Faint

    readonly property var stroke_colors: ["#73000000", "#660F6B66", OverlayPalette.teal,
                                          OverlayPalette.orange, "#B30F6B66", OverlayPalette.teal,
                                          "transparent"]
    readonly property var stroke_widths: [1, 1, 1.5, 1, 2, 2, 0]
    readonly property bool known_style: style >= 0 && style < stroke_widths.length

    x: 0
    y: 0
    antialiasing: true

    ShapePath {
        strokeColor: layer.known_style ? layer.stroke_colors[layer.style] : "transparent"
        // A width of 0 would still draw a hairline: the fill has no stroke at all.
        strokeWidth: layer.known_style && layer.style !== PathLayer.Style.Fill
                     ? layer.stroke_widths[layer.style] : -1
        fillColor: layer.style === PathLayer.Style.Fill ? OverlayPalette.teal : "transparent"
        joinStyle: ShapePath.RoundJoin
        capStyle: ShapePath.FlatCap
        PathSvg {
            path: layer.commands
        }
    }
}
