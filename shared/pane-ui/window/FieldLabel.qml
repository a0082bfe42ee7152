// The small grey text of a number row: its leading label ("All", "Rows") or its unit ("pt").
// One line, never elided; the row gives it the row's height so the text sits centred on the box.
import QtQuick

Text {
    textFormat: Text.PlainText
    font.family: "Segoe UI"
    font.pixelSize: 12
    color: "#616161"
    verticalAlignment: Text.AlignVCenter
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
