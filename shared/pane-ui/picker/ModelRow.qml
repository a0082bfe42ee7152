// The clickable row of one model in the picker's list, W − 8 wide at 4 in its entry (W the
// list's width): the name (600 for the model in use) with the picture mark of a model that takes
// images, the grey detail under it, the favourite star of a kind 0 row and the check of the model
// in use. A click chooses the model; the star (on top, clickable even while invisible) toggles
// the favourite instead.
import QtQuick
import Corvella.Pane

Rectangle {
    id: row

    property var item: null
    property int index: -1
    property real list_width: 0

    readonly property bool highlighted:
        Math.abs(index - ModelPickerState.selected_model_row) < 0.000001
    readonly property real text_room: list_width - 68

    width: list_width - 8
    height: 38
    radius: 4
    color: touch.pressed ? PickerPalette.pressed_face
         : touch.containsMouse ? PickerPalette.hover_face
         : highlighted ? PickerPalette.hover_face : PickerPalette.clear

    MouseArea {
        id: touch
        objectName: "row_touch"
        width: row.width
        height: 38
        hoverEnabled: true
        onClicked: ModelPickerState.choose_model(row.index)
    }
    Text {
        id: name
        objectName: "name"
        x: 8
        y: 4
        width: Math.max(0, Math.min(implicitWidth,
                                    row.text_room - (row.item && row.item.accepts_images ? 18 : 0)))
        text: row.item ? row.item.title : ""
        textFormat: Text.PlainText
        font.pixelSize: 12
        font.weight: row.item && row.item.current ? Font.DemiBold : Font.Normal
        color: PickerPalette.text
        elide: Text.ElideRight
        maximumLineCount: 1
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Loader {
        objectName: "image_input_icon"
        active: row.item !== null && row.item.accepts_images
        visible: active
        x: 8 + name.width + 5
        y: 4 + (name.height - 13) / 2
        sourceComponent: Image {
            width: 13
            height: 13
            sourceSize: Qt.size(13, 13)
            source: PickerPalette.tinted("picker/picture", PickerPalette.caption_text)
            Accessible.role: Accessible.Graphic
        }
    }
    Text {
        objectName: "detail"
        x: 8
        y: 38 - height - 4
        width: Math.max(0, row.text_room)
        text: row.item ? row.item.detail : ""
        textFormat: Text.PlainText
        font.pixelSize: 11
        color: PickerPalette.caption_text
        elide: Text.ElideRight
        maximumLineCount: 1
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Loader {
        objectName: "favourite_star"
        active: row.item !== null && Math.abs(Number(row.item.kind)) < 0.000001
        visible: active
        x: row.list_width - 58
        y: 7
        sourceComponent: Item {
            id: star
            readonly property bool favourite: row.item !== null && row.item.favourite
            width: 24
            height: 24
            opacity: favourite || touch.containsMouse || star_touch.has_hover ? 1 : 0
            // The face and the mark exist only while the star shows; the touch area always.
            Loader {
                active: star.opacity > 0
                sourceComponent: Rectangle {
                    objectName: "star_face"
                    width: 24
                    height: 24
                    radius: 4
                    color: star_touch.has_hover ? PickerPalette.pressed_face : PickerPalette.clear
                    Image {
                        objectName: "star_image"
                        x: 5
                        y: 5
                        width: 14
                        height: 14
                        sourceSize: Qt.size(14, 14)
                        source: star.favourite
                                ? PickerPalette.tinted("picker/star-filled", PickerPalette.icon)
                                : PickerPalette.tinted("picker/star", PickerPalette.note_text)
                        Accessible.role: Accessible.Graphic
                    }
                }
            }
            HintAnchor {
                id: star_touch
                objectName: "star_touch"
                width: 24
                height: 24
                hint_text: parent.favourite ? "Take out of Favourites" : "Add to Favourites"
                onClicked: ModelPickerState.toggle_favourite(row.index)
            }
        }
    }
    Loader {
        objectName: "current_model_check"
        active: row.item !== null && row.item.current
        visible: active
        x: row.list_width - 30
        y: 11
        sourceComponent: Image {
            width: 16
            height: 16
            sourceSize: Qt.size(16, 16)
            source: PickerPalette.tinted("picker/check", PickerPalette.accent)
            Accessible.role: Accessible.Graphic
        }
    }
}
