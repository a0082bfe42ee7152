// The floating panel a colour role's colour is picked from: "Automatic" (what the template gives)
// on top, the theme palette under it and a line naming the colour last pointed at. A pick is
// reported as (column, row): (0, 0) is "Automatic", a palette cell its theme colour 1 … 10 and its
// shade row from 0. It does not close itself.
import QtQuick
import Corvella.Pane

Item {
    id: popup

    property string automatic_name: ""
    property int selected_index: -1
    property var color_names: []
    property var colors: []
    property string hovered_name: ""

    signal picked(int column, int row)

    width: 251
    height: 222

    PopupCard {
        width: popup.width
        height: popup.height
        radius: 8
    }
    // Presses on the panel's own background go nowhere.
    MouseArea {
        anchors.fill: parent
        Accessible.ignored: true
    }
    Rectangle {
        id: automatic_row
        objectName: "automatic_row"
        x: 12
        y: 12
        width: 227
        height: 28
        radius: 4
        border.width: 1
        border.color: popup.selected_index < 0 ? "#0F6B66" : "#D1D1D1"
        color: automatic_touch.pressed ? "#E0E0E0" : automatic_touch.containsMouse ? "#F0F0F0"
                                                                                   : "#FFFFFF"
        Text {
            objectName: "automatic_label"
            textFormat: Text.PlainText
            x: 10
            width: 207
            y: (28 - height) / 2
            text: popup.automatic_name !== "" ? "Automatic: " + popup.automatic_name : "Automatic"
            font.family: "Segoe UI"
            font.pixelSize: 12
            color: "#242424"
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        MouseArea {
            id: automatic_touch
            anchors.fill: parent
            hoverEnabled: true
            Accessible.ignored: true
            onClicked: popup.picked(0, 0)
        }
    }
    PaletteGrid {
        objectName: "palette"
        x: 12
        y: 48
        width: 227
        height: 138
        colors: popup.colors
        names: popup.color_names
        selected_index: popup.selected_index
        size: 20
        onHovered: name => popup.hovered_name = name
        onCell_clicked: (column, row) => popup.picked(column, row)
    }
    Text {
        objectName: "hint_line"
        textFormat: Text.PlainText
        x: 12
        y: 194
        width: 227
        height: 16
        text: popup.hovered_name !== "" ? popup.hovered_name : "Point at a color to see its name"
        font.family: "Segoe UI"
        font.pixelSize: 11
        color: popup.hovered_name !== "" ? "#242424" : "#767676"
        elide: Text.ElideRight
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
