// The chart toolbar's hint bubble: the pane's hint card hung 6 below the hovered control and
// never moved above it; what reaches past the window's bottom edge is cut off.
import QtQuick
import Corvella.Pane

HintCard {
    gap: 6
    flips: false
}
