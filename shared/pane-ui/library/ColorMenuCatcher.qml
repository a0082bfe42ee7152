// Under an open colour menu, over the rest of the window: a click anywhere outside the menu lands
// here, closes the menu and reaches nothing below.
import QtQuick

MouseArea {
    id: catcher

    signal dismissed()

    Accessible.ignored: true
    onClicked: catcher.dismissed()
}
