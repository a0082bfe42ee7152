// One translucent layer of a preview shadow; its host repeats it behind what it draws and places
// each layer a little further out, so that together they soften into a drop shadow.
import QtQuick

Rectangle {
    required property int index
    // The layer's number, 0 first (the innermost), and how far it reaches out for a card's shadow
    // of `depth` pixels.
    readonly property int shadow_layer: index
    property real depth: 0
    readonly property real spread: (shadow_layer + 1) * depth
    border.width: 0
    border.color: "transparent"
}
