// The library window's colours and face: the text greys, the rules, the panel grey and the accent
// that marks the current choice.
pragma Singleton
import QtQuick

QtObject {
    readonly property string face: "Segoe UI"
    readonly property int text_size: 13

    readonly property color window: "#FFFFFF"
    readonly property color text: "#242424"
    readonly property color secondary_text: "#616161"
    readonly property color muted_text: "#767676"
    readonly property color error_text: "#C50F1F"
    readonly property color rule: "#E0E0E0"
    readonly property color panel: "#F3F3F3"
    readonly property color border: "#D1D1D1"
    readonly property color hover_fill: "#F0F0F0"
    readonly property color accent: "#0F6B66"
}
