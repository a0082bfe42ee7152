// "Reset to template" in the library window's bottom bar: 140 wide, 8 left of the 80-wide
// "Close", which keeps 24 from the bar's right edge. Its user closes the colour menu and drops the
// look's changes on `clicked`.
import QtQuick
import Corvella.Pane

ActionButton {
    property real bar_width: 0

    text: "Reset to template"
    x: bar_width - 24 - 80 - 8 - 140
    y: 16
    width: 140
}
