// The empty history's way out of the deck filter: a "Show all decks" chip in a 42 px row, 10 from
// its top and centred. A click widens the list to every deck; the window then asks for the rows.
import QtQuick
import Corvella.Pane

Item {
    id: row

    property real content_width: 0

    width: content_width
    height: 42

    SuggestionChip {
        id: chip
        objectName: "show_all_decks_chip"
        label: "Show all decks"
        y: 10
        width: Math.max(Math.min(chip.preferred_width, row.content_width), chip.min_width)
        x: Math.max(row.content_width - width, 0) / 2
        onClicked: ChatList.deck_scope = 1
    }
}
