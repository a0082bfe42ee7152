// The chart overlay's colours and fonts, named once for the overlay window and every layer it
// shows. Colours are #AARRGGBB in the toolkit's notation.
pragma Singleton
import QtQuick

QtObject {
    readonly property string font_family: "Segoe UI"
    readonly property real font_size: 12

    readonly property color teal: "#0F6B66"
    readonly property color teal_light: "#2FA597"
    readonly property color orange: "#E8590C"
    readonly property color white: "#FFFFFF"
    readonly property color dark_chip: "#1D2B2A"
    readonly property color chip_shade: "#18000000"
    readonly property color text_grey: "#616161"
    readonly property color text_dark: "#242424"

    // The drag feedback box: white at 35 % inside a teal border at 50 %.
    readonly property color feedback_wash: "#59FFFFFF"
    readonly property color feedback_border: "#800F6B66"
    // The annotation frame's inner ring: white at 85 %.
    readonly property color annotation_ring: "#D9FFFFFF"

    // Refusals and warnings, the editor's selected text, the quiet teal of outlines and marks
    // (teal at 80 %) and the white rings inside and around them (white at 80 %).
    readonly property color error_red: "#C50F1F"
    readonly property color selection_tint: "#E8F3F2"
    readonly property color teal_quiet: "#CC0F6B66"
    readonly property color white_ring: "#CCFFFFFF"
}
