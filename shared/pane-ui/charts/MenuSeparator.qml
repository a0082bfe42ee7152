// The annotate menu's thin rule, 9 high: a 1-px #E0E0E0 line 4 below its top, inset 6 on both
// sides. It stands above the first of a run of toggle choices and before "On the chart".
import QtQuick

Item {
    id: separator

    height: 9

    Rectangle {
        objectName: "rule"
        x: 6
        y: 4
        width: separator.width - 12
        height: 1
        color: "#E0E0E0"
    }
}
