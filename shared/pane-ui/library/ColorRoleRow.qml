// One colour role of the Colors & Styles tab: the role's swatch, its name, the colour's name (or
// "The template's color"), the "Automatic" pill while it follows the template and a chevron. A
// click reports the row's index and its bottom edge in the window. A stop of the keyboard's Tab:
// Return, Enter and Space click it, and a dark ring shows it has the keys.
import QtQuick
import QtQuick.Shapes
import Corvella.Pane

Rectangle {
    id: role_row

    required property int index
    property var row: ({})
    property int row_count: 0
    property int open_row: -1
    readonly property bool last_row: index === row_count - 1
    readonly property bool menu_open: open_row === index
    readonly property bool automatic: row.automatic === true
    readonly property real pill_width: automatic ? Math.ceil(pill_text.implicitWidth) + 12 : 0
    readonly property real pill_x: width - 30 - pill_width

    signal open_menu(int row, real y)

    activeFocusOnTab: true
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                || event.key === Qt.Key_Space) {
            event.accepted = true;
            role_row.open_menu(role_row.index, role_row.mapToItem(null, 0, 0).y + 36);
        }
    }

    height: 36
    color: menu_open ? "#E8F3F2" : touch.pressed ? "#E0E0E0" : touch.containsMouse ? "#F0F0F0"
                                                                                     : "transparent"

    Rectangle {
        objectName: "separator"
        visible: !role_row.last_row
        x: 10
        y: 35
        width: role_row.width - 10
        height: 1
        color: "#E0E0E0"
    }
    Rectangle {
        objectName: "swatch"
        x: 10
        y: 9
        width: 18
        height: 18
        radius: 3
        border.width: 1
        border.color: "#1F000000"
        color: role_row.row.color !== undefined ? role_row.row.color : "transparent"
    }
    Text {
        objectName: "role_name"
        textFormat: Text.PlainText
        x: 38
        width: 80
        y: (36 - height) / 2
        text: role_row.row.label !== undefined ? role_row.row.label : ""
        font.family: "Segoe UI"
        font.pixelSize: 12
        font.weight: 600
        color: "#242424"
        elide: Text.ElideRight
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Text {
        objectName: "role_value"
        textFormat: Text.PlainText
        x: 118
        width: role_row.pill_x - 126
        y: (36 - height) / 2
        text: role_row.row.value ? role_row.row.value : "The template's color"
        font.family: "Segoe UI"
        font.pixelSize: 12
        color: role_row.automatic ? "#616161" : "#242424"
        elide: Text.ElideRight
        maximumLineCount: 1
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Rectangle {
        objectName: "pill"
        visible: role_row.automatic
        x: role_row.pill_x
        y: 9
        width: role_row.pill_width
        height: 18
        radius: 9
        color: "#F3F3F3"
        Text {
            id: pill_text
            textFormat: Text.PlainText
            x: (parent.width - implicitWidth) / 2
            y: (18 - implicitHeight) / 2
            text: "Automatic"
            font.family: "Segoe UI"
            font.pixelSize: 11
            color: "#616161"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !role_row.automatic
        }
    }
    Shape {
        objectName: "chevron"
        x: role_row.width - 21
        y: 15
        width: 10
        height: 6
        ShapePath {
            fillColor: "transparent"
            strokeColor: "#616161"
            strokeWidth: 1.25
            capStyle: ShapePath.RoundCap
            startX: 0
            startY: 0
            PathLine { x: 5; y: 5 }
            PathLine { x: 10; y: 0 }
        }
    }
    MouseArea {
        id: touch
        anchors.fill: parent
        hoverEnabled: true
        Accessible.ignored: true
        onClicked: role_row.open_menu(role_row.index, role_row.mapToItem(null, 0, 0).y + 36)
    }
    FocusRing {}
}
