// The Check page: the scope ("This slide" or "Whole deck") and the Check button over the template
// check's result: its summary once there is one, and the introduction, the all-clear message or
// the findings below.
import QtQuick
import Corvella.Pane

Item {
    id: page

    property ModelCount findings: ModelCount { model: TemplateCheck.findings }
    readonly property bool has_result: TemplateCheck.check_done
    readonly property real top_height: 12 + 28 + (summary_slot.item ? 8 + summary_slot.item.height : 0) + 12

    function run_check() {
        TemplateCheck.run_check(TemplateCheck.scope === 1);
    }

    Rectangle {
        id: top_block
        objectName: "check_top"
        x: 0
        y: 0
        width: page.width
        height: Math.min(page.top_height, page.height)
        color: "#FFFFFF"

        Item {
            id: header_row
            objectName: "check_header"
            x: 12
            y: 12
            width: Math.max(page.width - 24, 0)
            height: 28

            SegmentedChoice {
                id: scope_choice
                objectName: "scope_choice"
                x: 0
                y: 0
                options: ["This slide", "Whole deck"]
                selected: TemplateCheck.scope
                onChosen: index => TemplateCheck.scope = index
                Connections {
                    target: TemplateCheck
                    function onScope_changed() { scope_choice.selected = TemplateCheck.scope; }
                }
            }
            ActionButton {
                id: check_button
                objectName: "check_button"
                primary: true
                text: page.has_result ? "Check again" : "Check"
                // The spacer takes what is left and never less than nothing.
                x: scope_choice.width + 8
                   + Math.max(header_row.width - scope_choice.width - 16 - preferred_width, 0) + 8
                y: 0
                onClicked: page.run_check()
            }
        }

        Loader {
            id: summary_slot
            objectName: "summary_slot"
            active: page.has_result
            x: 12
            y: 12 + 28 + 8
            width: Math.max(page.width - 24, 0)
            sourceComponent: Text {
                textFormat: Text.PlainText
                text: TemplateCheck.summary
                font.family: "Segoe UI"
                font.pixelSize: 12
                color: "#616161"
                wrapMode: Text.WordWrap
            }
        }

        Rectangle {
            objectName: "check_divider"
            x: 0
            y: top_block.height - 1
            width: page.width
            height: 1
            color: "#E0E0E0"
        }
    }

    Item {
        id: body
        objectName: "check_body"
        x: 0
        y: top_block.height
        width: page.width
        height: Math.max(page.height - top_block.height, 0)

        Loader {
            objectName: "introduction_slot"
            active: !page.has_result
            sourceComponent: Column {
                x: 16
                y: 24
                width: body.width - 32
                spacing: 6
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: "Check against your template"
                    font.family: "Segoe UI"
                    font.pixelSize: 14
                    font.weight: 600
                    color: "#242424"
                    wrapMode: Text.WordWrap
                }
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: "Finds fonts and colors that aren't in your template, titles moved from their place on the layout, and anything off the slide. Show takes you to each one; most can be fixed with a click."
                    font.family: "Segoe UI"
                    font.pixelSize: 12
                    color: "#616161"
                    wrapMode: Text.WordWrap
                }
            }
        }
        Loader {
            objectName: "all_clear_slot"
            active: page.has_result && page.findings.count === 0
            sourceComponent: Column {
                x: 16
                y: 24
                width: body.width - 32
                spacing: 6
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: "All clear"
                    font.family: "Segoe UI"
                    font.pixelSize: 14
                    font.weight: 600
                    color: "#242424"
                }
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: "Everything follows the template."
                    font.family: "Segoe UI"
                    font.pixelSize: 12
                    color: "#616161"
                    wrapMode: Text.WordWrap
                }
            }
        }
        Loader {
            objectName: "findings_slot"
            active: page.has_result && page.findings.count > 0
            width: body.width
            height: body.height
            sourceComponent: Flickable {
                id: findings_view
                width: body.width
                height: body.height
                // Rows packed from the top, nothing between them, 8 under the last.
                contentHeight: findings_column.height + 8
                clip: true
                interactive: false
                WheelHandler {
                    onWheel: event => {
                        findings_view.contentY = Math.max(0, Math.min(
                            findings_view.contentY - (event.pixelDelta.y !== 0 ? event.pixelDelta.y
                                    : event.angleDelta.y / 120 * 48),
                            Math.max(findings_view.contentHeight - findings_view.height, 0)));
                    }
                }
                Column {
                    id: findings_column
                    objectName: "findings_column"
                    x: 0
                    y: 0
                    width: body.width
                    spacing: 0
                    Repeater {
                        model: TemplateCheck.findings
                        FindingRow {
                            required property int index
                            required property var model
                            width: findings_column.width
                            finding: model
                            first: index === 0
                            onShow: TemplateCheck.show_finding(index)
                            onFix: TemplateCheck.fix_finding(index)
                        }
                    }
                }
            }
        }
    }
}
