// The hairline on the top edge of a Colors & Styles section, 16 in from either side.
import QtQuick

Rectangle {
    property real tab_width: 500
    x: 16
    y: 0
    width: tab_width - 32
    height: 1
    color: "#E0E0E0"
}
