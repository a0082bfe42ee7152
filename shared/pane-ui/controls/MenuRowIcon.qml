// A menu row's icon, drawn into the 20 × 20 box of the row's icon slot at y 5.
import QtQuick
import Corvella.Pane

Item {
    id: part

    property menuEntry entry

    width: 20
    height: 30

    Image {
        x: 0
        y: 5
        width: 20
        height: 20
        sourceSize.width: 20
        sourceSize.height: 20
        source: part.entry.icon !== "" ? "image://icon/" + part.entry.icon : ""
        opacity: part.entry.enabled ? 1.0 : 0.35
        Accessible.role: Accessible.Graphic
    }
}
