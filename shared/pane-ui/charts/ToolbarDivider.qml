// The thin vertical rule between the chart count and the tools of the multi-chart strip: a cell
// 9 wide holding a 1 × 20 line centred in the height its holder gives it.
import QtQuick

Item {
    id: divider

    width: 9

    Rectangle {
        x: 4
        y: (divider.height - 20) / 2
        width: 1
        height: 20
        color: "#E0E0E0"
        border.width: 0
    }
}
