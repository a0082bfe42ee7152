// "Use the template's" at the end of the Corners row while the corners are the user's own.
import QtQuick
import Corvella.Pane

LinkText {
    text: "Use the template's"
    font.pixelSize: 12
    verticalAlignment: Text.AlignVCenter
}
