// The plain grey value at a menu row's right end, for rows without a value field.
import QtQuick
import Corvella.Pane

Text {
    id: part
    textFormat: Text.PlainText

    property menuEntry entry

    height: 30
    text: entry.value_text
    // 11.5 px: pixel sizes are whole, points at the 96 dpi of the logical pixels are not.
    font.pointSize: 11.5 * 72 / 96
    color: entry.enabled ? "#616161" : "#767676"
    horizontalAlignment: Text.AlignRight
    verticalAlignment: Text.AlignVCenter
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
