// The caption "On the chart" over the list of annotations the chart carries: 20 high, its text
// 6 in from the heading's left edge.
import QtQuick

Item {
    height: 20

    Text {
        objectName: "on_chart_heading"
        x: 6
        y: 0
        height: 20
        textFormat: Text.PlainText
        text: "On the chart"
        font.family: "Segoe UI"
        font.pixelSize: 11
        color: "#616161"
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
