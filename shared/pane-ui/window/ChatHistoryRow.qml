// The 46 px row of one saved chat: its title over its one-line summary, a teal marker at the left
// of the chat open in the chat view, and the "more" button at the right end that opens the chat's
// menu. While `renaming` the title is an edit box in place. The row only shows state and raises
// `open_requested`, `menu_requested(bottom_y)` (the button's lower edge in window coordinates)
// and `rename_accepted(text)`; its `ChatHistoryEntry` acts on them.
import QtQuick
import Corvella.Pane

Rectangle {
    id: row

    // The SavedChat record: title, subtitle and is_current are used here.
    property var chat: null
    property bool highlighted: false
    property bool menu_open: false
    property bool renaming: false

    readonly property bool is_current: chat ? chat.is_current ?? false : false
    readonly property bool hovered: touch.containsMouse || more_touch.containsMouse
    readonly property bool show_more: hovered || highlighted || menu_open || more.activeFocus
    readonly property alias more_button: more

    signal open_requested()
    signal menu_requested(real bottom_y)
    signal rename_accepted(string text)

    height: 46
    radius: 4
    color: is_current ? "#E8F3F2" : (highlighted || menu_open || hovered) ? "#F0F0F0" : "transparent"

    Loader {
        objectName: "current_marker"
        active: row.is_current
        x: 0
        y: 10
        sourceComponent: Rectangle {
            width: 2
            height: 26
            radius: 1
            color: "#0F6B66"
        }
    }

    MouseArea {
        id: touch
        objectName: "row_touch"
        width: row.width
        height: 46
        hoverEnabled: true
        Accessible.ignored: true
        onClicked: row.open_requested()
    }

    Loader {
        objectName: "title_place"
        active: !row.renaming
        x: 10
        y: 6
        sourceComponent: Text {
            objectName: "chat_title"
            textFormat: Text.PlainText
            width: Math.max(row.width - 46, 0)
            height: 18
            text: row.chat ? row.chat.title ?? "" : ""
            font.family: "Segoe UI"
            font.pixelSize: 13
            font.weight: row.is_current ? 600 : 400
            color: "#242424"
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    Loader {
        id: rename_place
        objectName: "rename_place"
        active: row.renaming
        x: 6
        y: 4
        sourceComponent: Rectangle {
            width: Math.max(row.width - 42, 0)
            height: 22
            radius: 4
            color: "#FFFFFF"
            border.width: 1
            border.color: "#0F6B66"
            readonly property alias input: field

            TextInput {
                id: field
                objectName: "rename_field"
                // A stop of the drawer's Tab order where its row stands: Tab goes on to the row's
                // "more", Shift+Tab back to the row above, the rename taken as the keys leave.
                activeFocusOnTab: true
                x: 4
                width: Math.max(row.width - 50, 0)
                height: 22
                font.family: "Segoe UI"
                font.pixelSize: 13
                color: "#242424"
                verticalAlignment: TextInput.AlignVCenter
                clip: true
                Accessible.role: Accessible.EditableText
                Accessible.name: text
                // The title is taken once, when the box opens, so a refilled list does not
                // overwrite the edit; all of it is selected, so typing replaces it. A box made
                // again while its chat is renamed goes on with what was typed, the cursor after it.
                Component.onCompleted: {
                    const title = row.chat ? row.chat.title ?? "" : "";
                    const going_on = row.chat && ChatList.renaming_id !== ""
                                     && row.chat.id === ChatList.renaming_id
                                     && ChatList.renaming_text !== title;
                    text = going_on ? ChatList.renaming_text : title;
                    forceActiveFocus();
                    if (going_on)
                        cursorPosition = text.length;
                    else
                        selectAll();
                }
                onTextChanged: {
                    if (row.renaming)
                        ChatList.renaming_text = text;
                }
                // A pasted line break is a space here, as the title takes it.
                onTextEdited: TypedKeys.keep_one_line(field)
                onAccepted: row.rename_accepted(text)
                // Leaving the box (say for the search field) commits too, but not once the rename
                // has ended without it: Escape or opening a chat clear `renaming` first.
                onActiveFocusChanged: {
                    if (!activeFocus && row.renaming)
                        row.rename_accepted(text);
                }
            }
        }
    }

    Text {
        objectName: "chat_subtitle"
        textFormat: Text.PlainText
        x: 10
        y: 24
        width: Math.max(row.width - 46, 0)
        height: 16
        text: row.chat ? row.chat.subtitle ?? "" : ""
        font.family: "Segoe UI"
        font.pixelSize: 11
        color: "#616161"
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Rectangle {
        id: more
        objectName: "more_button"
        x: row.width - 32
        y: 9
        width: 28
        height: 28
        radius: 4
        // A stop of the keyboard's Tab: Return, Enter and Space open the chat's menu.
        activeFocusOnTab: true
        Keys.onPressed: event => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                    || event.key === Qt.Key_Space) {
                event.accepted = true;
                row.menu_requested(more.mapToItem(null, 0, 0).y + 28);
            }
        }
        color: more_touch.pressed ? "#E0E0E0"
             : (more_touch.containsMouse || row.menu_open) ? "#99E0E0E0" : "transparent"

        Item {
            objectName: "more_icon"
            x: 6
            y: 6
            width: 16
            height: 16
            // Shown at once, no fade; the button takes clicks while it is hidden as well.
            opacity: row.show_more ? 1 : 0
            Image {
                width: 16
                height: 16
                sourceSize: Qt.size(16, 16)
                source: "image://icon/pane/more?tint=424242"
            }
        }
        FocusRing {
            radius: 4
        }
        MouseArea {
            id: more_touch
            objectName: "more_touch"
            width: 28
            height: 28
            hoverEnabled: true
            Accessible.ignored: true
            onClicked: row.menu_requested(more_touch.mapToItem(null, 0, 0).y + 28)
        }
    }
}
