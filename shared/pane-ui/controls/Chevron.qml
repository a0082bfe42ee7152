// The small down-pointing chevron of the chart tools' menu buttons and dropdown fields: an open
// polyline in an 8 × 5 box, drawn one to one onto the element's pixels. Its user sets `y` to
// centre it in its cell.
import QtQuick
import QtQuick.Shapes

Shape {
    width: 8
    height: 5
    antialiasing: true
    Accessible.ignored: true

    ShapePath {
        strokeColor: "#616161"
        strokeWidth: 1.2
        fillColor: "transparent"
        capStyle: ShapePath.FlatCap
        joinStyle: ShapePath.MiterJoin
        miterLimit: 4
        startX: 0.5
        startY: 0.5
        PathLine { x: 4; y: 4 }
        PathLine { x: 7.5; y: 0.5 }
    }
}
