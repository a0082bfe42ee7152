// One colour choice for one formatting target, 20 x 20: a filled square for a fill (target 0),
// an outlined square for an outline (1), a bold "A" for text (2), and a red diagonal over
// whichever of them while the choice is no colour. The colour comes from
// ColorTools.resolve_color; a click hands target and choice to ColorTools.pick, once per
// click. The hint anchor on top takes every press, hover and click and offers `hint`.
import QtQuick
import QtQuick.Shapes
import Corvella.Pane

Item {
    id: swatch

    property int target: 0
    property var choice: ColorTools.choice(0, "#00000000", 0, 0)
    property string hint: ""
    // Follows the palette too: a theme choice changes with the theme's colours.
    readonly property color color: {
        void ColorTools.theme_colors;
        return ColorTools.resolve_color(choice);
    }
    readonly property bool no_color: choice.kind === 0
    readonly property bool opaque_white: color.r === 1 && color.g === 1 && color.b === 1
                                         && color.a === 1
    readonly property color mark_border: no_color ? "#767676"
                                         : opaque_white ? "#E0E0E0" : color

    width: 20
    height: 20

    Rectangle {
        objectName: "swatch_face"
        width: 20
        height: 20
        radius: 3
        color: anchor.pressed ? "#E0E0E0" : anchor.has_hover ? "#F0F0F0" : "#00000000"
    }

    Loader {
        objectName: "fill_mark"
        active: swatch.target === 0
        x: 3
        y: 3
        width: 14
        height: 14
        sourceComponent: Rectangle {
            color: swatch.no_color ? "#FFFFFF" : swatch.color
            border.width: 1
            border.color: swatch.mark_border
        }
    }
    Loader {
        objectName: "outline_mark"
        active: swatch.target === 1
        x: 3
        y: 3
        width: 14
        height: 14
        sourceComponent: Rectangle {
            color: "#FFFFFF"
            border.width: swatch.no_color ? 1 : 2
            border.color: swatch.mark_border
        }
    }
    Loader {
        objectName: "text_mark"
        active: swatch.target === 2
        sourceComponent: Text {
            textFormat: Text.PlainText
            x: (20 - width) / 2
            y: (20 - height) / 2
            width: Math.ceil(implicitWidth)
            height: Math.ceil(implicitHeight)
            text: "A"
            font.family: "Segoe UI"
            font.pixelSize: 15
            font.weight: 700
            color: swatch.color
            // White on white needs its outline; every other colour shows none.
            style: Text.Outline
            styleColor: swatch.opaque_white ? "#767676" : "#00000000"
            Accessible.role: Accessible.StaticText
            Accessible.name: "A"
        }
    }
    Loader {
        objectName: "no_color_mark"
        active: swatch.no_color
        x: 3
        y: 3
        width: 14
        height: 14
        sourceComponent: Shape {
            ShapePath {
                strokeColor: "#C00000"
                strokeWidth: 1
                fillColor: "transparent"
                capStyle: ShapePath.FlatCap
                startX: 1
                startY: 13
                PathLine { x: 13; y: 1 }
            }
        }
    }

    HintAnchor {
        id: anchor
        objectName: "swatch_anchor"
        x: 0
        y: 0
        width: 20
        height: 20
        hint_text: swatch.hint
        onClicked: ColorTools.pick(swatch.target, swatch.choice)
    }
}
