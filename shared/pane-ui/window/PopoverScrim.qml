// The touch area under a popover: a click on it closes the popover, and it takes every wheel
// turn so that nothing underneath scrolls.
import QtQuick

MouseArea {
    id: scrim

    signal dismissed()

    Accessible.ignored: true
    onClicked: scrim.dismissed()
    onWheel: wheel => wheel.accepted = true
}
