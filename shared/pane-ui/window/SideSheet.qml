// The "Attached files" dialog: a dimmed window-sized backdrop with a centred white sheet listing
// every file of `rows` as a card in one column, under a title that counts them and beside a close
// button. Opened from the composer (`show_remove_all`) its cards can be removed one by one and
// "Remove all" clears them; from a message a card opens its file. The backdrop, the close button
// and Escape close it; a click on the sheet elsewhere does nothing.
//
// `rows` is any list model: a row whose record (`get(row)`) names a file's stem is shown as it
// is; any other row is taken as a path (its `path`, `display` or `text`, else its display role).
import QtQuick
import Corvella.Pane

Rectangle {
    id: sheet

    property var rows: null
    property bool show_remove_all: false
    readonly property var places: [remove_all_place]
    readonly property int file_count: files.length
    property var files: []

    readonly property real sheet_width: Math.min(width - 24, 380)
    readonly property real content_width: sheet_width - 24
    readonly property real bottom_space: show_remove_all ? 48 : 12
    readonly property real content_height: {
        const bound = height - 32 - 52 - bottom_space;
        return isNaN(bound) ? strip.height + 4 : Math.min(strip.height + 4, bound);
    }
    readonly property real sheet_height: content_height + 52 + bottom_space
    readonly property real sheet_y: {
        const half = (height - sheet_height) / 2;
        return isNaN(half) ? 16 : Math.max(half, 16);
    }

    signal remove_all()
    signal close()
    // A card of a message's file chosen: its path.
    signal open_file(string path)
    // The remove button of the composer's file at `index`.
    signal remove_file(int index)

    color: "#40000000"

    // The file shown for row `row`: its own record when it has one, else one made from its path.
    function record_of(row) {
        const own = typeof sheet.rows.get === "function" ? sheet.rows.get(row) : undefined;
        if (own && own.stem !== undefined)
            return own;
        let path = own ? (own.path || own.display || own.text || "") : "";
        if (path === "")
            path = sheet.rows.data(sheet.rows.index(row, 0), Qt.DisplayRole) || "";
        path = String(path);
        const name = path.slice(path.lastIndexOf("/") + 1);
        const dot = name.lastIndexOf(".");
        return {path: path, stem: dot > 0 ? name.slice(0, dot) : name,
                extension: dot > 0 ? name.slice(dot) : "", detail: "", kind: 0, error: false,
                has_thumbnail: false, openable: path !== ""};
    }
    function reread() {
        const list = [];
        const count = sheet.rows && typeof sheet.rows.rowCount === "function" ? sheet.rows.rowCount()
                                                                              : 0;
        for (let row = 0; row < count; ++row)
            list.push(sheet.record_of(row));
        sheet.files = list;
    }
    onRowsChanged: sheet.reread()
    Connections {
        target: sheet.rows
        ignoreUnknownSignals: true
        function onModelReset() { sheet.reread(); }
        function onRowsInserted() { sheet.reread(); }
        function onRowsRemoved() { sheet.reread(); }
        function onDataChanged() { sheet.reread(); }
    }

    MouseArea {
        objectName: "backdrop_touch"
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
        // Escape is told by its key text, so a key that only shares its code is passed on.
        Keys.onPressed: event => {
            if (event.text === "\u001b") {
                sheet.close();
                event.accepted = true;
            }
        }

        Rectangle {
            id: panel
            objectName: "sheet_panel"
            x: (sheet.width - sheet.sheet_width) / 2
            y: sheet.sheet_y
            width: sheet.sheet_width
            height: sheet.sheet_height
            radius: 10
            color: "#FFFFFF"
            border.width: 0

            MouseArea {
                objectName: "sheet_touch"
                width: panel.width
                height: panel.height
                Accessible.ignored: true
            }
            Text {
                objectName: "sheet_title"
                textFormat: Text.PlainText
                x: 16
                width: panel.width - 56
                height: 48
                text: "Attached files (" + sheet.file_count + ")"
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
                x: panel.width - 38
                y: 12
                width: 24
                height: 24
                radius: 4
                // A stop of the keyboard's Tab: Return, Enter and Space close the sheet.
                activeFocusOnTab: true
                Keys.onPressed: event => {
                    if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                            || event.key === Qt.Key_Space) {
                        event.accepted = true;
                        sheet.close();
                    }
                }
                FocusRing {
                    radius: 4
                }
                color: close_touch.containsMouse ? "#F0F0F0" : "transparent"
                Image {
                    x: 6
                    y: 6
                    width: 12
                    height: 12
                    sourceSize: Qt.size(12, 12)
                    source: "image://icon/pane/close?tint=616161"
                    Accessible.role: Accessible.Graphic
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
                id: content
                objectName: "sheet_content"
                x: 12
                y: 52
                width: sheet.content_width
                height: sheet.content_height
                contentWidth: width
                contentHeight: strip.height + 4
                boundsBehavior: Flickable.StopAtBounds
                clip: true

                AttachmentStrip {
                    id: strip
                    objectName: "sheet_cards"
                    x: (content.width - (sheet.content_width - 10)) / 2
                    available_width: sheet.content_width - 10
                    max_chip_width: 100000
                    max_shown: 1000000
                    removable: sheet.show_remove_all
                    files: sheet.files
                    onFile_clicked: index => {
                        const file = index >= 0 && index < sheet.files.length ? sheet.files[index]
                                                                               : null;
                        if (file && file.path !== "")
                            sheet.open_file(file.path);
                    }
                    onFile_remove_clicked: index => sheet.remove_file(index)
                }
            }
            ScrollBars {
                x: content.x
                y: content.y
                width: content.width
                height: content.height
                view: content
            }
            Place {
                id: remove_all_place
                objectName: "remove_all"
                condition: sheet.show_remove_all
                sourceComponent: ActionButton {
                    objectName: "remove_all_button"
                    text: "Remove all"
                    width: 104
                    x: sheet ? sheet.sheet_width - 120 : -120
                    y: sheet ? sheet.sheet_height - 40 : -40
                    onClicked: sheet.remove_all()
                }
            }
        }
    }

    function take_focus() {
        scope.forceActiveFocus();
    }
}
