// The sentence the picker's list area shows while its list has no rows ("No models.", no match
// for the search, or how to star a favourite), at 12, 8, wrapped at `content_width` − 24.
import QtQuick
import Corvella.Pane

Text {
    property real content_width: 0

    x: 12
    y: 8
    width: Math.max(0, content_width - 24)
    text: ModelPickerState.list_empty_text
    textFormat: Text.PlainText
    font.pixelSize: 12
    color: PickerPalette.note_text
    wrapMode: Text.WordWrap
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
