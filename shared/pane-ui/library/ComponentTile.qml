// One card of the Components tab: the component's picture, its name on one line and a short
// description under it. The card places itself in the grid of three from its `index`; the chosen
// component's card has a 2 px accent border, the one under the pointer a darker grey one. A click
// reports the card's index and changes nothing of its own: the selection follows the window's
// `chosen_component`. A stop of the keyboard's Tab: Return, Enter and Space click it, and a dark
// ring shows it has the keys.
import QtQuick
import Corvella.Pane

Rectangle {
    id: tile

    // The row of the component model this card shows (the list's repeater sets it).
    required property int index
    property string preview: ""
    property string name: ""
    property string description: ""
    property bool selected: false
    readonly property bool hovered: touch.containsMouse

    signal clicked(int index)

    // A remainder taken so that it is never negative.
    readonly property int column: ((index % 3) + 3) % 3

    x: column * 470 / 3
    y: Math.floor(index / 3) * 135.1
    width: 434 / 3
    height: 123.1
    radius: 4
    color: LibraryPalette.window
    border.width: selected ? 2 : 1
    border.color: selected ? LibraryPalette.accent
                : hovered ? LibraryPalette.border : LibraryPalette.rule
    activeFocusOnTab: true
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                || event.key === Qt.Key_Space) {
            event.accepted = true;
            tile.clicked(tile.index);
        }
    }

    // The picture and the texts are cut inside the border.
    Item {
        id: inside
        x: tile.border.width
        y: tile.border.width
        width: tile.width - 2 * tile.border.width
        height: tile.height - 2 * tile.border.width
        clip: true

        Image {
            id: picture
            objectName: "picture"
            x: 1 - inside.x
            y: 1 - inside.y
            width: 428 / 3
            height: 65.1
            source: tile.preview
            fillMode: Image.PreserveAspectFit
            asynchronous: false
            cache: false
            Accessible.role: Accessible.Graphic
        }
        Text {
            id: name_text
            objectName: "name"
            textFormat: Text.PlainText
            x: 10 - inside.x
            y: 71.1 - inside.y
            width: 374 / 3
            text: tile.name
            font.family: LibraryPalette.face
            font.pixelSize: 13
            font.weight: 600
            color: LibraryPalette.text
            elide: Text.ElideRight
            maximumLineCount: 1
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            id: description_text
            objectName: "description"
            textFormat: Text.PlainText
            x: 10 - inside.x
            y: 89.1 - inside.y
            width: 374 / 3
            height: 30
            text: tile.description
            font.family: LibraryPalette.face
            font.pixelSize: 11
            color: LibraryPalette.secondary_text
            wrapMode: Text.WordWrap
            elide: Text.ElideRight
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        MouseArea {
            id: touch
            x: -inside.x
            y: -inside.y
            width: tile.width
            height: tile.height
            hoverEnabled: true
            Accessible.ignored: true
            onClicked: tile.clicked(tile.index)
        }
    }
    FocusRing {
        radius: 4
    }
}
