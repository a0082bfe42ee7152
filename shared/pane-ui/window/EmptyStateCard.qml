// A short centred explanation that fills an otherwise empty area: an icon on top (tinted in the
// accent colour; an empty one keeps its row), a bold one-line title and a wrapped description of
// at most 280 px, the whole column centred in the card's height. The card takes no input; its
// user gives it its texts, its icon (an icon id) and its box.
import QtQuick

Item {
    id: card

    property string title: ""
    property string description: ""
    // An icon id of the icon provider ("check/shield"), drawn 32 px square in #0F6B66.
    property string icon: ""

    readonly property real row_width: Math.max(width - 48, 0)
    // The description's cell: its longest word at least, its one-line width at most, never
    // above 280, within the row's width.
    readonly property real description_min_width: Math.ceil(widest_word(description))
    readonly property real description_preferred_width:
        Math.min(Math.ceil(description_metrics.advanceWidth(description)), 280)
    readonly property real description_width:
        Math.max(description_min_width, Math.min(description_preferred_width, row_width))
    readonly property real description_x: (row_width - description_width) / 2
    readonly property real title_height: Math.ceil(title_text.implicitHeight)
    readonly property real description_height: Math.ceil(description_text.implicitHeight)
    // The icon row, the title and the description with the two spacings of 6.
    readonly property real content_height: 38 + title_height + description_height + 12
    readonly property real column_y: 24 + Math.max(height - 48 - content_height, 0) / 2

    // What the card asks of its user's layout.
    readonly property real min_width: Math.max(description_min_width,
                                               Math.ceil(title_metrics.advanceWidth(title)),
                                               32) + 48
    readonly property real preferred_width: Math.max(description_preferred_width,
                                                     Math.ceil(title_metrics.advanceWidth(title)),
                                                     32) + 48
    readonly property real preferred_height: content_height + 48

    function widest_word(text) {
        let widest = 0;
        for (const word of text.split(/\s+/)) {
            if (word !== "")
                widest = Math.max(widest, description_metrics.advanceWidth(word));
        }
        return widest;
    }

    FontMetrics {
        id: description_metrics
        font: description_text.font
    }
    FontMetrics {
        id: title_metrics
        font: title_text.font
    }

    Item {
        objectName: "empty_icon_row"
        x: 24
        y: card.column_y
        width: card.row_width
        height: 38

        Image {
            objectName: "empty_icon"
            x: Math.max(card.width - 80, 0) / 2
            y: 0
            width: 32
            height: 32
            sourceSize: Qt.size(32, 32)
            source: card.icon === "" ? "" : "image://icon/" + card.icon + "?tint=0F6B66"
            Accessible.role: Accessible.Graphic
        }
    }

    Text {
        id: title_text
        objectName: "empty_title"
        textFormat: Text.PlainText
        x: 24
        y: card.column_y + 38 + 6
        width: card.row_width
        height: card.title_height
        text: card.title
        font.family: "Segoe UI"
        font.pixelSize: 15
        font.weight: 600
        color: "#242424"
        horizontalAlignment: Text.AlignHCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Item {
        objectName: "empty_description_row"
        x: 24
        y: card.column_y + 38 + 6 + card.title_height + 6
        width: card.row_width
        height: card.description_height

        Text {
            id: description_text
            objectName: "empty_description"
            textFormat: Text.PlainText
            x: card.description_x
            y: 0
            width: card.description_width
            height: card.description_height
            text: card.description
            font.family: "Segoe UI"
            font.pixelSize: 12
            color: "#616161"
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
