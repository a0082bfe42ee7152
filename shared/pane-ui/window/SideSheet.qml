// The side sheet: a window-sized layer with a panel listing entries under a title and a close
// button. Opened in its clearing mode it shows "Remove all" at the panel's bottom right.
import QtQuick
import Corvella.Pane

Rectangle {
    id: sheet

    property string title: ""
    property var rows: null
    property bool show_remove_all: false
    readonly property real panel_width: Math.min(width - 24, 380)
    readonly property real list_height: Math.min(list_column.implicitHeight, Math.max(height - 140, 0))
    readonly property var places: [remove_all_place]

    signal remove_all()
    signal close()
    // An entry chosen, by its row.
    signal entry_activated(int index)

    color: "#40000000"

    MouseArea {
        width: sheet.width
        height: sheet.height
        Accessible.ignored: true
        onClicked: sheet.close()
        onWheel: wheel => wheel.accepted = true
    }

    FocusScope {
        id: scope
        objectName: "sheet_scope"
        width: sheet.width
        height: sheet.height
        Keys.onEscapePressed: sheet.close()

        Rectangle {
            id: panel
            objectName: "sheet_panel"
            x: (sheet.width - width) / 2
            y: Math.max((sheet.height - height) / 2, 12)
            width: sheet.panel_width
            height: sheet.list_height + 52 + (sheet.show_remove_all ? 48 : 12)
            radius: 8
            color: "#FFFFFF"
            border.width: 1
            border.color: "#1A000000"

            MouseArea {
                width: panel.width
                height: panel.height
                Accessible.ignored: true
            }
            Text {
                objectName: "sheet_title"
                textFormat: Text.PlainText
                x: 16
                width: panel.width - 64
                height: 44
                text: sheet.title
                font.family: "Segoe UI"
                font.pixelSize: 14
                font.weight: 600
                color: "#242424"
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Rectangle {
                objectName: "sheet_close"
                x: panel.width - 8 - 32
                y: 6
                width: 32
                height: 32
                radius: 4
                color: close_touch.containsMouse ? "#F0F0F0" : "transparent"
                Image {
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    sourceSize: Qt.size(20, 20)
                    source: "image://icon/pane/close"
                }
                MouseArea {
                    id: close_touch
                    anchors.fill: parent
                    hoverEnabled: true
                    Accessible.ignored: true
                    onClicked: sheet.close()
                }
            }
            Flickable {
                objectName: "sheet_list"
                x: 8
                y: 44
                width: panel.width - 16
                height: sheet.list_height
                contentHeight: list_column.implicitHeight
                clip: true
                interactive: false
                Column {
                    id: list_column
                    width: panel.width - 16
                    Repeater {
                        model: sheet.rows
                        Text {
                            id: entry
                            textFormat: Text.PlainText
                            required property var model
                            required property int index
                            objectName: "sheet_entry_" + index
                            width: list_column.width
                            height: 28
                            leftPadding: 8
                            text: model.display !== undefined ? String(model.display)
                                  : model.text !== undefined ? String(model.text) : ""
                            font.family: "Segoe UI"
                            font.pixelSize: 12
                            color: "#242424"
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                            MouseArea {
                                anchors.fill: parent
                                Accessible.ignored: true
                                onClicked: sheet.entry_activated(entry.index)
                            }
                        }
                    }
                }
            }
            Place {
                id: remove_all_place
                objectName: "remove_all"
                condition: sheet.show_remove_all
                sourceComponent: ActionButton {
                    objectName: "remove_all_button"
                    text: "Remove all"
                    width: 104
                    x: sheet ? Math.min(sheet.width - 24, 380) - 104 - 16 : -144
                    y: panel ? panel.height - 40 : -40
                    onClicked: sheet.remove_all()
                }
            }
        }
    }

    function take_focus() {
        scope.forceActiveFocus();
    }
}
