// One tile of the picked component's looks: the look's preview in a rounded frame with its name
// under it, two tiles to a row. A look that cannot take the chosen item count is faded, says what
// it takes ("Grid takes 4–6") and ignores the pointer; while the program is busy every fitting
// tile is half faded and ignores it too. A tile places itself from its index; its user gives it
// the tile width and the picture's height, both derived from the window's width. A tile the
// pointer can take is a stop of the keyboard's Tab: the keys highlight it as the pointer does,
// Return, Enter and Space insert it, and a dark ring shows it has the keys.
import QtQuick
import Corvella.Pane

Item {
    id: tile

    // The row's position in the looks model, given by the repeater that makes the tile.
    required property int index
    // The row of the looks model: its picture's URL, name, the counts it takes, and whether it
    // takes the chosen count.
    property string preview: ""
    property string look_name: ""
    property string takes: ""
    property bool fits: true
    property real tile_width: 0
    property real image_height: 0
    property bool busy: false
    // The look the arrow keys or the pointer last moved to; it draws as hovered.
    property bool highlighted: false

    // Raised with `index` when the tile is clicked, and when the pointer comes over it.
    signal insert_look(int index)
    signal select_look(int index)

    readonly property bool interactive: fits && !busy
    readonly property bool hovered: interactive && (touch.containsMouse || highlighted)
    readonly property real row_pitch: tile_width * 9 / 20 + 26 + 16

    x: (index % 2) * (tile_width + 16)
    y: Math.floor(index * 0.5) * row_pitch
    width: tile_width
    height: image_height + 26
    activeFocusOnTab: interactive
    onActiveFocusChanged: {
        if (activeFocus)
            tile.select_look(tile.index);
    }
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                || event.key === Qt.Key_Space) {
            event.accepted = true;
            tile.insert_look(tile.index);
        }
    }

    Rectangle {
        id: frame
        objectName: "look_frame"
        x: 0
        y: 0
        width: tile.tile_width
        height: tile.image_height
        radius: 4
        color: tile.interactive && touch.pressed ? LibraryPalette.rule
             : tile.fits ? LibraryPalette.window : LibraryPalette.panel
        border.width: tile.hovered ? 2 : 1
        border.color: tile.hovered ? LibraryPalette.accent : LibraryPalette.rule

        // Keeps the picture inside the frame's border.
        Item {
            objectName: "look_clip"
            x: 0
            y: 0
            width: tile.tile_width
            height: tile.image_height
            clip: true

            Item {
                id: fade
                objectName: "look_fade"
                x: 2
                y: 2
                width: tile.tile_width - 4
                height: tile.image_height - 4
                opacity: !tile.fits ? 0.35 : tile.busy ? 0.5 : 1.0

                Image {
                    objectName: "look_preview"
                    x: 0
                    y: 0
                    width: tile.tile_width - 4
                    height: tile.image_height - 4
                    source: tile.preview
                    fillMode: Image.PreserveAspectFit
                    horizontalAlignment: Image.AlignHCenter
                    verticalAlignment: Image.AlignVCenter
                    smooth: true
                    mipmap: true
                    Accessible.role: Accessible.Graphic
                    Accessible.name: tile.look_name
                }
            }
        }
    }

    Text {
        id: caption
        objectName: "look_caption"
        textFormat: Text.PlainText
        x: 0
        y: tile.image_height + 5
        width: tile.tile_width
        height: implicitHeight
        text: !tile.fits && tile.takes !== "" ? tile.look_name + " takes " + tile.takes
                                               : tile.look_name
        font.family: LibraryPalette.face
        font.pixelSize: 12
        color: tile.hovered ? LibraryPalette.accent : tile.fits ? LibraryPalette.secondary_text : LibraryPalette.muted_text
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        wrapMode: Text.NoWrap
        maximumLineCount: 1
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    MouseArea {
        id: touch
        objectName: "look_touch"
        x: 0
        y: 0
        width: tile.tile_width
        height: tile.image_height + 26
        enabled: tile.interactive
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        Accessible.ignored: true
        onContainsMouseChanged: {
            if (containsMouse)
                tile.select_look(tile.index);
        }
        onClicked: tile.insert_look(tile.index)
    }
    FocusRing {
        radius: 4
    }
}
