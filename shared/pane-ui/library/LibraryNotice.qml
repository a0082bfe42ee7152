// The window's notice in place of the styles: one grey paragraph, 468 wide at (16, 16).
import QtQuick
import Corvella.Pane

Text {
    textFormat: Text.PlainText
    x: 16
    y: 16
    width: 468
    font.family: LibraryPalette.face
    font.pixelSize: LibraryPalette.text_size
    color: "#616161"
    wrapMode: Text.WordWrap
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
