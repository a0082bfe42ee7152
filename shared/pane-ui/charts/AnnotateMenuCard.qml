// The card the annotate button opens under itself. For now it holds only the menu's heading on
// its raised panel; the preview, the choices and the annotations on the chart come with the
// annotate menu itself. Presses on the card stay on it.
import QtQuick
import Corvella.Pane

Item {
    id: card

    property var window_root: null

    x: window_root ? window_root.open_button_x + 12 : 12
    y: window_root ? window_root.menu_y : 16
    width: 292
    height: 8 + Math.ceil(heading.implicitHeight) + 8

    ElevatedPanel {
        x: 0
        y: 0
        width: card.width
        height: card.height
    }

    MouseArea {
        x: 0
        y: 0
        width: card.width
        height: card.height
        enabled: true
    }

    Text {
        id: heading
        objectName: "annotate_heading"
        textFormat: Text.PlainText
        x: 12
        y: 8
        width: card.width - 24
        text: card.window_root ? card.window_root.annotate_title : ""
        font.family: "Segoe UI"
        font.pixelSize: 12
        font.weight: 600
        color: "#242424"
        elide: Text.ElideRight
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
