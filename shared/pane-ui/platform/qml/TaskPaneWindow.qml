// The task pane window: the selection's status line, a transient notice, the drop hint while
// files are dragged over the pane, and a button that stacks the selected shapes.
import QtQuick
import Corvella.Pane

TaskPaneRoot {
    id: pane

    Rectangle {
        anchors.fill: parent
        color: PaneTheme.background_brush
    }

    Column {
        x: 12
        y: 12
        width: pane.width - 24
        spacing: 10

        Text {
            id: status_line
            objectName: "status_line"
            width: parent.width
            text: pane.status_text
            font.family: "Segoe UI"
            font.pixelSize: 13
            color: "#1B1B1B"
            elide: Text.ElideRight
        }

        Rectangle {
            id: stack_button
            objectName: "stack_button"
            width: 140
            height: 32
            radius: 4
            color: stack_area.containsMouse ? "#DCE9F7" : "#F3F2F1"
            border.color: stack_area.containsMouse ? "#0F6CBD" : "#D1D1D1"
            border.width: 1

            Text {
                anchors.centerIn: parent
                text: "Stack vertically"
                font.family: "Segoe UI"
                font.pixelSize: 12
                color: "#1B1B1B"
            }

            MouseArea {
                id: stack_area
                anchors.fill: parent
                hoverEnabled: true
                onClicked: pane.run_tool_command("cvStackV")
            }
        }

        Text {
            objectName: "notice_line"
            width: parent.width
            visible: pane.notice_text.length > 0
            text: pane.notice_text
            wrapMode: Text.Wrap
            font.family: "Segoe UI"
            font.pixelSize: 12
            color: "#8A3707"
        }

        Text {
            objectName: "attachment_line"
            width: parent.width
            visible: pane.attachment_rows !== null && pane.attachment_rows.count > 0
            text: pane.attachments_ok ? "Attached files are ready"
                                      : pane.attachment_problems + " attached files can't be sent"
            font.family: "Segoe UI"
            font.pixelSize: 12
            color: pane.attachments_ok ? "#605E5C" : "#C50F1F"
        }
    }

    Rectangle {
        objectName: "drop_hint"
        anchors.fill: parent
        anchors.margins: 8
        visible: pane.file_drag_over
        color: "#E60F6CBD"
        radius: 8

        Text {
            anchors.centerIn: parent
            text: "Drop files to attach them"
            font.family: "Segoe UI"
            font.pixelSize: 14
            color: "#FFFFFF"
        }
    }
}
