// The Chat page's content as far as the window needs it: the button that opens the chat history,
// the conversation area and the composer's message input at the bottom, which the window gives
// the keyboard focus back to.
import QtQuick
import Corvella.Pane

Item {
    id: view

    property var host: null
    readonly property alias composer_input: input
    // The composer area's height; the column around it adds 20 and a 32 px header row. The
    // conversation area states no size of its own.
    readonly property real composer_height: composer.height

    // The column's events. The window passes most on to its own callbacks unchanged and handles
    // the three openers itself; the two with an answer (paste, send) are asked of the host.
    signal copy_message(int index)
    signal new_chat()
    signal toggle_line(int index)
    signal open_file(string path)
    signal open_link(string address)
    signal notice_action(int index)
    signal stop_answer()
    signal remove_attachment(int index)
    // The side sheet with the composer's attachments, or with a list of the column's own.
    signal open_attachments()
    signal open_list(var rows)
    signal open_history()

    function send() {
        if (view.host && view.host.send_message(input.text))
            input.text = "";
    }

    IconButton {
        objectName: "history_button"
        x: view.width - 8 - width
        y: 4
        label: "Chats"
        icon: "pane/chats"
        onClicked: view.open_history()
    }

    Rectangle {
        id: composer
        objectName: "composer"
        x: 12
        y: view.height - height - 12
        width: Math.max(view.width - 24, 0)
        height: 40
        radius: 6
        color: "#FFFFFF"
        border.width: 1
        border.color: input.activeFocus ? "#0F6B66" : "#D1D1D1"

        TextInput {
            id: input
            objectName: "composer_input"
            // The pane's first keys go to the composer once the pane has the focus.
            focus: true
            x: 12
            width: Math.max(parent.width - 24, 0)
            height: 40
            font.family: "Segoe UI"
            font.pixelSize: 13
            color: "#242424"
            verticalAlignment: TextInput.AlignVCenter
            clip: true
            // The composer's program side sees every edit and every caret move of its own; an
            // edit it answers with a change (a chip removed, a command completed) is applied.
            property string known_text: ""
            property int known_position: 0
            onTextEdited: {
                const edit = ComposerState.composer_text_edited(text);
                if (edit.changed) {
                    text = edit.text;
                    cursorPosition = ComposerState.text_position(edit.text, edit.caret);
                }
                known_text = text;
                known_position = cursorPosition;
            }
            onCursorPositionChanged: {
                if (text === known_text && cursorPosition !== known_position) {
                    known_position = cursorPosition;
                    ComposerState.caret_moved();
                }
            }
            function apply_row(edit) {
                if (!edit.changed)
                    return;
                text = edit.text;
                cursorPosition = ComposerState.text_position(edit.text, edit.caret);
                known_text = text;
                known_position = cursorPosition;
            }
            Keys.onPressed: event => {
                if (!ComposerState.menu_open)
                    return;
                if (event.key === Qt.Key_Up || event.key === Qt.Key_Down) {
                    ComposerState.move_menu_highlight(event.key === Qt.Key_Up ? -1 : 1);
                    event.accepted = true;
                } else if (event.key === Qt.Key_Escape) {
                    ComposerState.close_menu();
                    event.accepted = true;
                } else if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                            || event.key === Qt.Key_Tab) && !(event.modifiers & Qt.ShiftModifier)) {
                    if (ComposerState.menu_highlight !== -1)
                        apply_row(ComposerState.activate_menu_row(ComposerState.menu_highlight, 0));
                    event.accepted = true;
                }
            }
            Keys.onReturnPressed: view.send()
            Keys.onEnterPressed: view.send()
            Accessible.role: Accessible.EditableText
            Accessible.name: text
        }

        Text {
            textFormat: Text.PlainText
            x: 12
            height: 40
            visible: input.text.length === 0
            text: "Ask Corvella about this deck"
            font.family: "Segoe UI"
            font.pixelSize: 13
            color: "#767676"
            verticalAlignment: Text.AlignVCenter
        }
    }

    Component.onCompleted: {
        if (host)
            host.composer_input = input;
    }
}
