// One of the three dots of the library window's bottom bar that pulse one after the other while a
// look is being put on a slide: 5 × 5 at 24 + 9 × row, vertically centred in the 60-high bar. Each
// lags the one on its left by 50° of a 1000 ms pulse; while no work runs it is hidden and does not
// read the clock (a window that reads the clock keeps drawing frames).
import QtQuick
import Corvella.Pane

Item {
    id: dot_layer

    property int row: 0
    property bool working: false

    x: 24 + 9 * row
    y: 27.5
    width: 5
    height: 5
    opacity: working
        ? Math.fround(0.2 + 0.8 * Math.abs(Math.sin((AnimationClock.ms * 0.18 - 50 * row)
                                                     * Math.PI / 180)))
        : 0

    Item {
        width: 5
        height: 5
        visible: dot_layer.working

        Rectangle {
            objectName: "dot"
            width: 5
            height: 5
            radius: 2.5
            border.width: 0
            color: LibraryPalette.secondary_text
        }
    }
}
