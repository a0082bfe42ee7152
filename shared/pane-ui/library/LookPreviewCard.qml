// The right-hand side of Colors & Styles: "Preview", what it shows, and the sample slide in the
// window's current look, 32 in from either side of the right area.
import QtQuick
import Corvella.Pane

Column {
    id: card

    property var look: LibraryRecords.preview_look({})

    spacing: 6
    Text {
        objectName: "preview_heading"
        textFormat: Text.PlainText
        width: card.width
        text: "Preview"
        font.family: "Segoe UI"
        font.pixelSize: 15
        font.weight: 600
        color: "#242424"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Text {
        objectName: "preview_explanation"
        textFormat: Text.PlainText
        width: card.width
        text: "Components inserted from the library, and drawn by the assistant on this template, "
              + "look like this. Slides already made keep their look."
        font.family: LibraryPalette.face
        font.pixelSize: LibraryPalette.text_size
        color: "#616161"
        wrapMode: Text.WordWrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Item {
        width: card.width
        height: 14
    }
    LibraryPreview {
        objectName: "library_preview"
        width: card.width
        look: card.look
    }
}
