// What a group's tools measure against, in 14 × 12 at (0, 4) of a 20-high cell: `mode` 1 the last
// selected shape (a grey outline with a teal edge at its left), 2 the slide (a teal outline);
// any other mode draws nothing. Only the drawing of the current mode exists.
import QtQuick
import Corvella.Pane

Item {
    id: glyph

    property int mode: 1

    implicitWidth: 14
    implicitHeight: 20
    BoxCell.min_width: 14
    BoxCell.preferred_width: 14
    BoxCell.max_width: 14
    BoxCell.horizontal_stretch: 1
    Accessible.ignored: true

    Item {
        objectName: "glyph_box"
        x: 0
        y: 4
        width: 14
        height: 12
        Loader {
            objectName: "shape_drawing"
            active: glyph.mode === 1
            sourceComponent: Item {
                width: 14
                height: 12
                Rectangle {
                    objectName: "shape_outline"
                    x: 3.5
                    y: 2
                    width: 10
                    height: 8
                    radius: 1.5
                    color: "transparent"
                    border.width: 1.2
                    border.color: "#424242"
                }
                Rectangle {
                    objectName: "reference_edge"
                    x: 0.5
                    y: 0
                    width: 2
                    height: 12
                    radius: 1
                    color: "#0F6B66"
                }
            }
        }
        Loader {
            objectName: "slide_drawing"
            active: glyph.mode === 2
            sourceComponent: Rectangle {
                objectName: "slide_outline"
                x: 0
                y: 2
                width: 14
                height: 8
                radius: 1
                color: "transparent"
                border.width: 1.2
                border.color: "#0F6B66"
            }
        }
    }
}
