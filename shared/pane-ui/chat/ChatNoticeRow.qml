// A notice in the chat: a turn that failed (red card with an alert icon) or stopped at a limit
// (grey card with an information icon), its text, an optional second line capped at 44 px, and
// an optional action button ("Retry", "Continue" or "Sign in") that raises `action_clicked`; the
// chat row passes its index on. The record's `icon` picks the look (1 the limit's, anything else
// the error's); its `state` the action (0 none, 2 "Continue", 3 "Sign in", any other "Retry").
// Texts and details come from the agent and its services: shown as plain text.
import QtQuick
import Corvella.Pane

Item {
    id: notice

    property var row: null
    property real row_width: 0
    property real row_y: 0

    signal action_clicked()

    readonly property color limit_fill: "#F3F3F3"
    readonly property color limit_border: "#E0E0E0"
    readonly property color limit_tint: "#424242"
    readonly property color limit_text: "#242424"
    readonly property color error_fill: "#FDF3F4"
    readonly property color error_border: "#F1C0C4"
    readonly property color error_tint: "#C50F1F"
    readonly property color detail_colour: "#616161"

    // Record numbers are compared with a tolerance, as everywhere in the pane.
    function is_number(value, wanted) {
        return Math.abs(value - wanted) < 0.000001;
    }

    readonly property bool limit_look: row ? is_number(row.icon, 1) : false
    readonly property string detail: row ? row.detail : ""
    readonly property bool has_detail: detail !== ""
    readonly property int action: row ? row.state : 0
    readonly property bool has_action: !is_number(action, 0)
    readonly property string action_label: is_number(action, 3) ? "Sign in"
                                         : is_number(action, 2) ? "Continue" : "Retry"

    readonly property real card_width: row_width - 24
    readonly property real column_width: card_width - 46
    readonly property real text_height: Math.ceil(notice_text.implicitHeight)
    // The detail's wrapped height at the column's width, measured apart from the shown detail,
    // whose own height is held at the cap.
    readonly property real detail_height:
        has_detail ? Math.min(44, Math.ceil(detail_measure.implicitHeight)) : 0
    readonly property real detail_y: text_height + 4
    readonly property real action_y: has_detail ? detail_y + detail_height + 4 : text_height + 4
    readonly property real column_height: text_height + (has_detail ? detail_height + 4 : 0)
                                          + (has_action ? 32 + 4 : 0)
    readonly property real card_height: Math.max(17, column_height) + 20

    x: 0
    y: row_y
    width: row_width
    height: card_height + 6
    // Fixed in the chat row's stack; as wide as the row gives it.
    BoxCell.min_height: height
    BoxCell.preferred_height: height
    BoxCell.max_height: height
    BoxCell.vertical_stretch: 1
    BoxCell.min_width: 0
    BoxCell.horizontal_stretch: 1

    Rectangle {
        id: card
        objectName: "notice_card"
        x: 12
        y: 3
        width: notice.card_width
        height: notice.card_height
        radius: 8
        border.width: 1
        color: notice.limit_look ? notice.limit_fill : notice.error_fill
        border.color: notice.limit_look ? notice.limit_border : notice.error_border

        Item {
            objectName: "notice_icon_box"
            x: 12
            y: 10
            width: 16
            height: notice.card_height - 20

            Image {
                objectName: "notice_icon"
                x: 0
                y: 1
                width: 16
                height: 16
                sourceSize: Qt.size(16, 16)
                source: notice.limit_look ? "image://icon/chat/notice-info?tint=424242"
                                          : "image://icon/chat/notice-alert?tint=C50F1F"
                Accessible.role: Accessible.Graphic
            }
        }

        Item {
            id: column
            objectName: "notice_column"
            x: 36
            y: 10
            width: notice.column_width
            height: notice.card_height - 20

            Text {
                id: notice_text
                objectName: "notice_text"
                x: 0
                y: 0
                width: Math.max(0, notice.column_width)
                height: notice.text_height
                textFormat: Text.PlainText
                text: notice.row ? notice.row.text : ""
                font.pixelSize: 13
                wrapMode: Text.Wrap
                color: notice.limit_look ? notice.limit_text : notice.error_tint
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Text {
                id: detail_measure
                visible: false
                width: Math.max(0, notice.column_width)
                textFormat: Text.PlainText
                text: notice.detail
                font.pixelSize: 11
                wrapMode: Text.Wrap
                Accessible.ignored: true
            }

            Loader {
                objectName: "notice_detail"
                active: notice.has_detail
                x: 0
                y: notice.detail_y
                width: Math.max(0, notice.column_width)
                height: notice.detail_height
                sourceComponent: Text {
                    objectName: "notice_detail_text"
                    textFormat: Text.PlainText
                    text: notice.detail
                    font.pixelSize: 11
                    color: notice.detail_colour
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            Loader {
                objectName: "notice_action_row"
                active: notice.has_action
                x: 0
                y: notice.action_y
                width: Math.max(0, notice.column_width)
                height: 32
                sourceComponent: Item {
                    ActionButton {
                        objectName: "notice_action"
                        x: 0
                        y: 4
                        text: notice.action_label
                        // At least 72 wide even where the column is narrower: the caption stays
                        // whole.
                        width: Math.max(72, Math.min(natural_width, parent.width))
                        onClicked: notice.action_clicked()
                    }
                }
            }
        }
    }
}
