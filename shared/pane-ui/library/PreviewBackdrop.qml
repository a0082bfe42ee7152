// The light grey ground of the right area on Colors & Styles, with a hairline on its left edge.
import QtQuick

Rectangle {
    color: "#F3F3F3"
    Rectangle {
        width: 1
        height: parent.height
        color: "#E0E0E0"
    }
}
