// What the history shows while it lists no chat: an icon, a heading and a sentence for one of
// three situations (a search that found nothing, an empty deck, no chats at all), and while the
// list keeps to this deck, "Show all decks". min(340, W - 32) wide, W being the history column's
// width; the block is centred in the height it is given, inside 24 px of padding.
import QtQuick
import Corvella.Pane

Item {
    id: empty

    // The history column's width.
    property real column_width: 0

    // The saved chats can't be read now: the list is empty for that reason, not for want of chats.
    readonly property bool unavailable: ChatList.unavailable_text !== ""
    readonly property bool searching: !unavailable && ChatList.search_text !== ""
    readonly property bool show_all_decks: !unavailable && ChatList.deck_scope === 0
    readonly property string heading: unavailable ? "Saved chats can't be read"
                                      : searching ? "No matching chats"
                                      : show_all_decks ? "No chats in this deck" : "No chats yet"
    // The search text goes in exactly as typed, spaces and all.
    readonly property string message: unavailable ? ChatList.unavailable_text
        : searching
        ? "Nothing you or the assistant wrote matches \"" + ChatList.search_text + "\"."
        : "Your chats are saved here as you go, so you can come back to them."
    readonly property real content_width: width - 48
    readonly property real block_height: 38 + 6 + heading_text.height + 6 + sentence.height
                                         + (show_all_decks ? 6 + 42 : 0)
    // What the column needs: its children, the spacing and the padding.
    readonly property real min_height: block_height + 48

    width: Math.min(340, column_width - 32)

    Item {
        id: block
        x: 24
        y: 24 + Math.max(empty.height - empty.min_height, 0) / 2
        width: empty.content_width
        height: empty.block_height

        Image {
            objectName: "empty_icon"
            x: Math.max(empty.content_width - 32, 0) / 2
            y: 0
            width: 32
            height: 32
            sourceSize: Qt.size(32, 32)
            source: empty.searching ? "image://icon/pane/search-accent" : "image://icon/pane/chats"
            Accessible.role: Accessible.Graphic
        }
        Text {
            id: heading_text
            objectName: "empty_title"
            textFormat: Text.PlainText
            y: 38 + 6
            width: empty.content_width
            height: implicitHeight
            text: empty.heading
            font.family: "Segoe UI"
            font.pixelSize: 15
            font.weight: 600
            color: "#242424"
            horizontalAlignment: Text.AlignHCenter
            // In a narrow pane the heading wraps onto more lines; the block grows with it.
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            id: sentence
            objectName: "empty_description"
            textFormat: Text.PlainText
            readonly property real one_line: Math.ceil(one_line_probe.implicitWidth)
            width: Math.max(Math.min(one_line, 280, empty.content_width), 0)
            x: (empty.content_width - width) / 2
            y: heading_text.y + heading_text.height + 6
            text: empty.message
            font.family: "Segoe UI"
            font.pixelSize: 12
            color: "#616161"
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            // The sentence on one line, measured unwrapped.
            Text {
                id: one_line_probe
                visible: false
                textFormat: Text.PlainText
                text: empty.message
                font: sentence.font
            }
        }
        Loader {
            objectName: "show_all_decks"
            active: empty.show_all_decks
            y: sentence.y + sentence.height + 6
            width: empty.content_width
            height: active ? 42 : 0
            sourceComponent: ShowAllDecksRow { content_width: empty.content_width }
        }
    }
}
