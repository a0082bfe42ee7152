// One finding of the template check: its number in a badge, then a column with the bold title
// and a grey aside on one line, the explanation wrapped below, and the actions "Show" and, while
// the finding can be fixed and is not yet, "Fix", packed against the right edge; a fixed finding
// shows "Fixed" before "Show" and greys its texts. Every row but the first has a divider on top.
// The row only presents its record: the list that repeats it decides what `show` and `fix` do.
import QtQuick
import Corvella.Pane

Item {
    id: row

    // A TemplateFinding record or a model row with its fields (detail, title, aside, number,
    // fixable, fixed).
    property var finding: ({detail: "", title: "", aside: "", number: 0, fixable: false,
                            fixed: false})
    property bool first: false
    readonly property bool fixed: finding.fixed === true
    readonly property bool fixable: finding.fixable === true
    readonly property real content_width: Math.max(width - 64, 0)
    readonly property real title_height: Math.ceil(Math.max(title.implicitHeight,
                                                            aside.implicitHeight))
    // An empty explanation takes no line; both gaps around it stay.
    readonly property real detail_height: detail.text === "" ? 0 : Math.ceil(detail.implicitHeight)
    // 12 + title + 3 + detail + 3 + the actions' 32 + 12.
    readonly property real preferred_height: title_height + detail_height + 62
    // The narrowest the row can be: the widest of the title line (the whole title, the aside down
    // to "…"), the detail's widest word and the actions, with the badge column and the padding.
    readonly property real min_width: Math.max(title_line.min_width, widest_detail_word(),
                                               actions.min_width) + 64

    function widest_detail_word() {
        let widest = 0;
        for (const word of detail.text.split(/\s+/)) {
            if (word !== "")
                widest = Math.max(widest, detail_metrics.advanceWidth(word));
        }
        return Math.ceil(widest);
    }

    signal show()
    signal fix()

    height: preferred_height

    Loader {
        objectName: "finding_divider"
        active: !row.first
        sourceComponent: Rectangle {
            x: 12
            y: 0
            width: Math.max(row.width - 24, 0)
            height: 1
            color: "#E0E0E0"
        }
    }

    Item {
        objectName: "badge_column"
        x: 12
        y: 12
        width: 30
        height: Math.max(row.height - 24, 0)

        FindingNumberBadge {
            objectName: "finding_badge"
            x: 0
            y: 1
            width: 30
            height: 18
            number: row.finding.number === undefined ? 0 : row.finding.number
            on: row.fixed
        }
    }

    Item {
        id: content
        objectName: "finding_content"
        x: 52
        y: 12
        width: row.content_width
        height: Math.max(row.height - 24, 0)

        // The title never gives way; the aside shrinks down to "…" first.
        BoxRow {
            id: title_line
            objectName: "finding_title_line"
            x: 0
            y: 0
            width: content.width
            height: row.title_height
            spacing: 8

            Text {
                id: title
                objectName: "finding_title"
                textFormat: Text.PlainText
                text: row.finding.title === undefined ? "" : row.finding.title
                font.family: "Segoe UI"
                font.pixelSize: 12
                font.weight: 600
                color: row.fixed ? "#616161" : "#242424"
                BoxCell.horizontal_stretch: 0
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                id: aside
                objectName: "finding_aside"
                textFormat: Text.PlainText
                text: row.finding.aside === undefined ? "" : row.finding.aside
                font.family: "Segoe UI"
                font.pixelSize: 11
                color: "#767676"
                horizontalAlignment: Text.AlignRight
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                BoxCell.horizontal_stretch: 0
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Text {
            id: detail
            objectName: "finding_detail"
            textFormat: Text.PlainText
            x: 0
            y: row.title_height + 3
            width: content.width
            height: row.detail_height
            text: row.finding.detail === undefined ? "" : row.finding.detail
            font.family: "Segoe UI"
            font.pixelSize: 12
            color: row.fixed ? "#767676" : "#616161"
            wrapMode: Text.WordWrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        FontMetrics {
            id: detail_metrics
            font: detail.font
        }

        BoxRow {
            id: actions
            objectName: "finding_actions"
            x: 0
            y: row.title_height + 3 + row.detail_height + 3
            width: content.width
            height: 32
            padding_top: 4
            spacing: 6
            alignment: BoxRow.End

            Loader {
                objectName: "finding_fixed_mark"
                active: row.fixed
                visible: active
                BoxCell.min_width: item ? Math.ceil(item.implicitWidth) : 0
                BoxCell.preferred_width: item ? Math.ceil(item.implicitWidth) : 0
                sourceComponent: Text {
                    textFormat: Text.PlainText
                    text: "Fixed"
                    font.family: "Segoe UI"
                    font.pixelSize: 12
                    font.weight: 600
                    color: "#0F6B66"
                    verticalAlignment: Text.AlignVCenter
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            ActionButton {
                objectName: "finding_show"
                text: "Show"
                onClicked: row.show()
            }
            Loader {
                objectName: "finding_fix"
                active: row.fixable && !row.fixed
                visible: active
                BoxCell.min_width: 72
                BoxCell.preferred_width: item ? item.preferred_width : 0
                BoxCell.max_width: item ? item.preferred_width : 0
                sourceComponent: ActionButton {
                    primary: true
                    text: "Fix"
                    onClicked: row.fix()
                }
            }
        }
    }
}
