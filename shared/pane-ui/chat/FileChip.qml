// One attached file as a 44 px card: a 32 × 32 frame tinted by the file's kind holding its preview
// picture or its kind icon, the name with its extension, the details line and, in a removable
// list, a remove button. Red while the file cannot be sent.
import QtQuick
import Corvella.Pane

Item {
    id: chip

    property var file: null
    property real chip_width: 0
    property bool removable: false
    property bool shown: true
    signal clicked()
    signal remove_clicked()

    readonly property bool rejected: file ? file.error : false
    readonly property real kind: file ? file.kind : 0
    readonly property bool has_preview: file ? file.has_thumbnail : false
    readonly property bool clickable: !removable && (file ? file.openable : false)
    readonly property real text_width: chip_width - 46 - (removable ? 30 : 8)
    readonly property real name_width: Math.ceil(name_metrics.advanceWidth)
    readonly property real extension_width: extension_text.implicitWidth

    function is_kind(k) {
        return Math.abs(chip.kind - k) < 0.000001;
    }
    readonly property color kind_color: rejected ? "#C50F1F" : is_kind(1) ? "#C4314B"
        : is_kind(2) ? "#185ABD" : is_kind(3) ? "#107C41" : is_kind(4) ? "#C43E1C"
        : is_kind(6) ? "#8764B8" : "#616161"
    readonly property string kind_icon: rejected ? "chat/file-rejected" : is_kind(1) ? "chat/file-pdf"
        : is_kind(2) ? "chat/file-document" : is_kind(3) ? "chat/file-sheet"
        : is_kind(4) ? "chat/file-slides" : is_kind(6) ? "chat/file-picture" : "chat/file-plain"

    width: 0
    height: 0

    TextMetrics {
        id: name_metrics
        font.pixelSize: 12
        text: chip.file ? chip.file.stem : ""
    }

    Rectangle {
        id: card
        objectName: "chip_card"
        visible: chip.shown
        width: chip.chip_width
        height: 44
        radius: 8
        color: chip.clickable && touch.containsMouse ? "#F0F0F0" : "#FFFFFF"
        border.width: 1
        border.color: chip.rejected ? "#C50F1F" : "#D1D1D1"
        // While it opens its file, a stop of the keyboard's Tab: Return, Enter and Space open it.
        activeFocusOnTab: chip.clickable
        Keys.onPressed: event => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                    || event.key === Qt.Key_Space) {
                event.accepted = true;
                chip.clicked();
            }
        }
        FocusRing {
            radius: 8
        }

        MouseArea {
            id: touch
            objectName: "chip_touch"
            anchors.fill: parent
            enabled: chip.clickable
            hoverEnabled: chip.clickable
            cursorShape: chip.clickable ? Qt.PointingHandCursor : Qt.ArrowCursor
            Accessible.ignored: true
            onClicked: chip.clicked()
        }

        Rectangle {
            objectName: "chip_frame"
            x: 6
            y: 6
            width: 32
            height: 32
            radius: 6
            color: Qt.rgba(chip.kind_color.r, chip.kind_color.g, chip.kind_color.b, 0.1)
            clip: true

            Loader {
                objectName: "chip_preview"
                active: chip.has_preview && !chip.rejected
                width: 32
                height: 32
                sourceComponent: RecordPicture {
                    image: chip.file ? chip.file.thumbnail : undefined
                    Accessible.role: Accessible.Graphic
                }
            }
            Loader {
                objectName: "chip_kind_icon"
                active: !chip.has_preview || chip.rejected
                x: 7
                y: 7
                width: 18
                height: 18
                sourceComponent: Image {
                    sourceSize: Qt.size(18, 18)
                    source: "image://icon/" + chip.kind_icon + "?tint="
                            + chip.kind_color.toString().substring(1).toUpperCase()
                    Accessible.role: Accessible.Graphic
                }
            }
        }

        Item {
            x: 46
            y: 6
            width: Math.max(chip.text_width, 0)
            height: 17
            clip: true
            Text {
                id: name_text
                objectName: "chip_name"
                width: Math.max(Math.min(chip.name_width, parent.width - chip.extension_width), 0)
                height: 17
                text: chip.file ? chip.file.stem : ""
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: "#242424"
                elide: Text.ElideRight
                verticalAlignment: Text.AlignVCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                id: extension_text
                objectName: "chip_extension"
                x: name_text.width
                height: 17
                text: chip.file ? chip.file.extension : ""
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: "#242424"
                verticalAlignment: Text.AlignVCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        Text {
            objectName: "chip_details"
            x: 46
            y: 23
            width: Math.max(chip.text_width, 0)
            height: 15
            text: chip.file ? chip.file.detail : ""
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: chip.rejected ? "#C50F1F" : "#767676"
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Loader {
            objectName: "chip_remove"
            active: chip.removable
            // 24 px each way, the pointer's and the keyboard's least target.
            x: chip.chip_width - 30
            y: 10
            width: 24
            height: 24
            sourceComponent: Rectangle {
                id: remove_button
                radius: 4
                color: remove_touch.containsMouse ? "#F0F0F0" : "transparent"
                // A stop of the keyboard's Tab: Return, Enter and Space take the file out.
                activeFocusOnTab: true
                Keys.onPressed: event => {
                    if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                            || event.key === Qt.Key_Space) {
                        event.accepted = true;
                        chip.remove_clicked();
                    }
                }
                FocusRing {
                    radius: 4
                }
                Image {
                    x: 7
                    y: 7
                    width: 10
                    height: 10
                    sourceSize: Qt.size(10, 10)
                    source: "image://icon/pane/close?tint=616161"
                    Accessible.role: Accessible.Graphic
                }
                MouseArea {
                    id: remove_touch
                    anchors.fill: parent
                    hoverEnabled: true
                    Accessible.ignored: true
                    onClicked: chip.remove_clicked()
                }
            }
        }
    }
}
