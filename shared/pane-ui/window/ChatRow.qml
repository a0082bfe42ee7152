// One saved chat in the history: title and subtitle under its group's heading; a click opens the
// chat, the "…" button opens the row menu, and while the row is being renamed it edits its title.
import QtQuick
import Corvella.Pane

Item {
    id: chat_row

    required property int index
    required property var model
    readonly property string chat_id: model.id
    readonly property string title: model.title
    readonly property string subtitle: model.subtitle
    readonly property string group: model.group
    readonly property real list_y: model.list_y
    readonly property bool starts_group: model.starts_group
    readonly property bool is_current: model.is_current
    readonly property real header: starts_group ? ChatHistoryMetrics.group_header_height : 0
    readonly property bool highlighted: ChatList.selected_row === index

    y: list_y
    height: header + ChatHistoryMetrics.row_height

    Text {
        textFormat: Text.PlainText
        visible: chat_row.starts_group
        x: 16
        width: Math.max(chat_row.width - 32, 0)
        height: chat_row.header
        text: chat_row.group
        font.family: "Segoe UI"
        font.pixelSize: 11
        font.weight: 600
        color: "#616161"
        verticalAlignment: Text.AlignVCenter
    }

    Rectangle {
        id: face
        x: 8
        y: chat_row.header
        width: Math.max(chat_row.width - 16, 0)
        height: ChatHistoryMetrics.row_height - 2
        radius: 4
        color: chat_row.highlighted || touch.containsMouse ? "#F0F0F0"
             : chat_row.is_current ? "#E8F3F2" : "transparent"

        Text {
            textFormat: Text.PlainText
            x: 8
            y: 6
            width: Math.max(face.width - 48, 0)
            visible: ChatList.renaming_row !== chat_row.index
            text: chat_row.title
            font.family: "Segoe UI"
            font.pixelSize: 13
            color: "#242424"
            elide: Text.ElideRight
        }
        Text {
            textFormat: Text.PlainText
            x: 8
            y: 24
            width: Math.max(face.width - 48, 0)
            text: chat_row.subtitle
            font.family: "Segoe UI"
            font.pixelSize: 11
            color: "#616161"
            elide: Text.ElideRight
        }

        MouseArea {
            id: touch
            anchors.fill: parent
            hoverEnabled: true
            Accessible.ignored: true
            onClicked: ChatList.open_chat(chat_row.chat_id)
        }

        Loader {
            active: ChatList.renaming_row === chat_row.index
            x: 4
            y: 2
            width: Math.max(face.width - 44, 0)
            height: 24
            sourceComponent: Rectangle {
                border.width: 1
                border.color: "#0F6B66"
                radius: 3
                TextInput {
                    id: rename_input
                    x: 4
                    width: parent.width - 8
                    height: parent.height
                    text: chat_row.title
                    font.family: "Segoe UI"
                    font.pixelSize: 13
                    verticalAlignment: TextInput.AlignVCenter
                    clip: true
                    Component.onCompleted: {
                        selectAll();
                        forceActiveFocus();
                    }
                    onAccepted: {
                        ChatList.rename_chat(chat_row.chat_id, text);
                        ChatList.renaming_row = -1;
                    }
                }
            }
        }

        Rectangle {
            objectName: "row_menu_button"
            x: face.width - 32
            y: (face.height - 28) / 2
            width: 28
            height: 28
            radius: 4
            color: more.containsMouse ? "#E0E0E0" : "transparent"
            Text {
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: "…"
                font.family: "Segoe UI"
                font.pixelSize: 14
                color: "#424242"
            }
            MouseArea {
                id: more
                anchors.fill: parent
                hoverEnabled: true
                Accessible.ignored: true
                onClicked: ChatList.menu_row = chat_row.index
            }
        }
    }
}
