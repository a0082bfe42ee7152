// The model picker's colours: the text greys, the faces of hovered and pressed rows and buttons,
// the rail and its rule, the accent that marks what is chosen, and its light tint.
pragma Singleton
import QtQuick

QtObject {
    readonly property color text: "#242424"
    readonly property color note_text: "#616161"
    readonly property color caption_text: "#767676"
    readonly property color icon: "#424242"
    readonly property color accent: "#0F6B66"
    readonly property color accent_tint: "#E8F3F2"
    readonly property color hover_face: "#F0F0F0"
    readonly property color pressed_face: "#E0E0E0"
    readonly property color rail: "#F3F3F3"
    readonly property color rule: "#E0E0E0"
    readonly property color field_border: "#D1D1D1"
    readonly property color hairline: "#1A000000"
    readonly property color white: "#FFFFFF"
    readonly property color clear: "#00000000"

    // An icon id of the icon provider drawn in `colour` ("picker/star" in #424242).
    function tinted(id, colour) {
        return "image://icon/" + id + "?tint=" + colour.toString().substring(1).toUpperCase();
    }
}
