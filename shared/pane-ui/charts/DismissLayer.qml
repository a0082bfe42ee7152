// Catches the presses that land beside the toolbar column and the open panel and closes the
// panel. Black at alpha 1 rather than transparent: a fully transparent pixel of a layered window
// lets the press through to the slide underneath.
import QtQuick

Rectangle {
    id: layer

    property var window_root: null

    x: 0
    y: 0
    width: window_root ? window_root.width : 0
    height: window_root ? window_root.height : 0
    color: "#01000000"  // #00000001: black at alpha 1
    border.width: 0

    MouseArea {
        objectName: "dismiss_area"
        x: 0
        y: 0
        width: layer.width
        height: layer.height
        enabled: true
        onClicked: {
            if (layer.window_root)
                layer.window_root.dismiss();
        }
    }
}
