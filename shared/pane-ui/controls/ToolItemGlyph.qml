// The chevron cell that follows the label of a menu-opening tool entry; its entry's content row
// gives it x and width (8, fixed).
import QtQuick
import Corvella.Pane

Item {
    height: 30
    Accessible.ignored: true

    Chevron {
        objectName: "chevron"
        x: 0
        y: 12.5
    }
}
