// What the right area of the library window's Components tab shows while no component is
// picked: an empty-state card without an icon (its row keeps its height), centred in the area
// between the tab bar and the window's bottom with 30 above and below; the bottom bar paints over
// its lower 30.
import QtQuick
import Corvella.Pane

EmptyStateCard {
    property real window_width: 0
    property real window_height: 0

    x: 0
    y: 30
    width: window_width - 500
    height: window_height - 96
    title: "Pick a component"
    description: "Choose one on the left, then click a look to put it on a new slide, in the "
                 + "template's colors and fonts. Type over its placeholder text on the slide."
}
