// The small chevron at a menu row's right end that points to its submenu.
import QtQuick
import QtQuick.Shapes

Item {
    width: 6
    height: 30

    Shape {
        x: 0
        y: 10
        width: 6
        height: 10
        ShapePath {
            fillColor: "transparent"
            strokeColor: "#616161"
            strokeWidth: 1.3
            capStyle: ShapePath.FlatCap
            joinStyle: ShapePath.MiterJoin
            miterLimit: 4
            startX: 1
            startY: 1
            PathLine { x: 5; y: 5 }
            PathLine { x: 1; y: 9 }
        }
    }
}
