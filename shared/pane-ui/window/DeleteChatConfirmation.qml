// Asks before a saved chat is deleted: "Delete this chat?" over the dimmed history, naming the chat
// that was chosen. Cancel (or a click beside the card) only closes it; Delete deletes that chat
// when it is still in the list, and closes the card either way.
import QtQuick
import Corvella.Pane

Rectangle {
    id: dim

    readonly property real card_width: Math.min(width - 32, 340)

    color: "#40000000"

    MouseArea {
        objectName: "confirm_backdrop"
        width: dim.width
        height: dim.height
        Accessible.ignored: true
        onClicked: ChatList.cancel_delete()
        onWheel: wheel => wheel.accepted = true
    }

    Rectangle {
        id: card
        objectName: "confirm_card"
        width: dim.card_width
        // Its natural height, up to the room 16 inside the history's top and bottom: a card
        // taller than that (a short pane, a long title) scrolls its text above the buttons, which
        // stay in view; the room is never less than the buttons and their padding.
        readonly property real text_height: title.height + 8 + message.height
        // A card narrower than the two buttons side by side stacks them, Cancel above.
        readonly property bool stacked: cancel_button.preferred_width + 8
                                        + delete_button.preferred_width > width - 36
        readonly property real buttons_height: stacked ? 38 + 36 : 38
        readonly property real natural_height: 18 + text_height + 8 + buttons_height + 18
        readonly property real room: dim.height - 32
        height: Math.min(natural_height, Math.max(room, 82))
        x: (dim.width - width) / 2
        y: height <= room ? Math.max((dim.height - height) / 2, 16)
                          : Math.max((dim.height - height) / 2, 0)
        radius: 10
        color: "#FFFFFF"

        MouseArea {
            width: card.width
            height: card.height
            Accessible.ignored: true
        }

        RowsScroller {
            id: text_view
            objectName: "confirm_text"
            x: 18
            y: 18
            width: card.width - 36
            height: Math.max(card.height - 18 - 8 - card.buttons_height - 18, 0)
            contentWidth: width
            contentHeight: card.text_height

            Text {
                id: title
                objectName: "confirm_title"
                textFormat: Text.PlainText
                x: 0
                y: 0
                width: text_view.width
                text: "Delete this chat?"
                font.family: "Segoe UI"
                font.pixelSize: 14
                font.weight: 600
                color: "#242424"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                id: message
                objectName: "confirm_message"
                textFormat: Text.PlainText
                x: 0
                y: title.y + title.height + 8
                width: text_view.width
                text: "\"" + ChatList.second_title + "\" and the files attached to it will be deleted. This can't be undone."
                font.family: "Segoe UI"
                font.pixelSize: 12
                color: "#616161"
                wrapMode: Text.WordWrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        Item {
            id: buttons
            objectName: "confirm_buttons"
            x: 18
            y: text_view.y + text_view.height + 8
            width: card.width - 36
            height: card.buttons_height

            ActionButton {
                id: cancel_button
                objectName: "confirm_cancel"
                x: card.stacked ? 0 : delete_button.x - 8 - width
                y: 10
                width: card.stacked ? buttons.width : preferred_width
                text: "Cancel"
                onClicked: ChatList.cancel_delete()
            }
            ActionButton {
                id: delete_button
                objectName: "confirm_delete"
                x: card.stacked ? 0 : buttons.width - width
                y: card.stacked ? 10 + 36 : 10
                width: card.stacked ? buttons.width : preferred_width
                text: "Delete"
                destructive: true
                onClicked: ChatList.confirm_delete()
            }
        }
    }
}
