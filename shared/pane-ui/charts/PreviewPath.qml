// One path layer of the annotate preview: path commands over the whole 268 × 108 area in its
// own pixels, stroked or filled in the layer's style.
import QtQuick
import QtQuick.Shapes

Shape {
    id: layer

    property string path: ""
    property color stroke: "transparent"
    property real stroke_width: 0
    property color fill: "transparent"

    x: 0
    y: 0
    width: 268
    height: 108
    antialiasing: true
    Accessible.ignored: true

    ShapePath {
        strokeColor: layer.stroke
        strokeWidth: layer.stroke_width
        fillColor: layer.fill
        PathSvg { path: layer.path }
    }
}
