// The Check page: the scope ("This slide" or "Whole deck") and the Check button over the template
// check's result: its summary line (with "Fix all (n)") once there is one, and below it the
// introduction card before the first check, the all-clear card after one without findings, or
// the findings list. A header narrower than the choice and the button side by side puts the button
// on a line of its own (the choice stacking when it is wider still). A page lower than the header
// and what the body must show scrolls as one: the body then takes the whole card, or every finding
// when not even the first fits, and the wheel and the control Tab gives the keys move the page.
import QtQuick
import Corvella.Pane

Item {
    id: page

    property ModelCount findings: ModelCount { model: TemplateCheck.findings }
    readonly property bool has_result: TemplateCheck.check_done
    // The button beside the choice when both fit, else on the line below it.
    readonly property bool header_wraps: scope_choice.width + 16 + check_button.preferred_width
                                         > header_row.width + 0.5
    readonly property real top_height: 12 + header_row.height
                                       + (summary_slot.item ? 8 + summary_slot.item.height : 0) + 12
    readonly property real room: Math.max(page.height - top_height, 0)
    // What the body must show whole: a card's column, or, in a room lower than the first finding,
    // every finding.
    readonly property real body_least: {
        const card = introduction_slot.item ?? all_clear_slot.item;
        if (card)
            return card.preferred_height;
        const list = findings_slot.item;
        return list && room < list.first_row_height ? list.rows_height : 0;
    }

    function run_check() {
        TemplateCheck.run_check(TemplateCheck.scope === 1);
    }

    RowsScroller {
        id: page_view
        objectName: "check_view"
        width: page.width
        height: page.height
        contentWidth: page.width
        contentHeight: top_block.height + body.height

        Rectangle {
            id: top_block
            objectName: "check_top"
            x: 0
            y: 0
            width: page.width
            // However low the page, the band keeps its height; the body gets what is left, or
            // what it must show whole, the page then scrolling.
            height: page.top_height
            color: "#FFFFFF"

            Item {
                id: header_row
                objectName: "check_header"
                x: 12
                y: 12
                width: Math.max(page.width - 24, 0)
                height: page.header_wraps ? scope_choice.height + 8 + 28 : Math.max(scope_choice.height, 28)

                SegmentedChoice {
                    id: scope_choice
                    objectName: "scope_choice"
                    x: 0
                    y: 0
                    // A header narrower than the two segments stacks them.
                    width: Math.min(preferred_width, header_row.width)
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
                    x: page.header_wraps ? Math.max(header_row.width - preferred_width, 0)
                       : scope_choice.width + 8
                         + Math.max(header_row.width - scope_choice.width - 16 - preferred_width, 0) + 8
                    y: page.header_wraps ? scope_choice.height + 8 : 0
                    onClicked: page.run_check()
                }
            }

            Loader {
                id: summary_slot
                objectName: "summary_slot"
                active: page.has_result
                x: 12
                y: 12 + header_row.height + 8
                width: Math.max(page.width - 24, 0)
                sourceComponent: TemplateCheckSummary {
                    objectName: "check_summary"
                    width: summary_slot.width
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
            height: Math.max(page.room, page.body_least)

            Loader {
                id: introduction_slot
                objectName: "introduction_slot"
                active: !page.has_result
                sourceComponent: EmptyStateCard {
                    objectName: "introduction_card"
                    width: body.width
                    height: body.height
                    icon: "check/shield"
                    title: "Check against your template"
                    description: "Finds fonts and colors that aren't in your template, titles moved from their place on the layout, and anything off the slide. Show takes you to each one; most can be fixed with a click."
                }
            }
            Loader {
                id: all_clear_slot
                objectName: "all_clear_slot"
                active: page.has_result && page.findings.count === 0
                sourceComponent: EmptyStateCard {
                    objectName: "all_clear_card"
                    width: body.width
                    height: body.height
                    icon: "check/shield"
                    title: "All clear"
                    description: "Everything follows the template."
                }
            }
            Loader {
                id: findings_slot
                objectName: "findings_slot"
                active: page.has_result && page.findings.count > 0
                width: body.width
                height: body.height
                sourceComponent: FindingsList {
                    objectName: "findings_list"
                    width: body.width
                    height: body.height
                }
            }
        }
    }
    ScrollBars {
        width: page.width
        height: page.height
        view: page_view
        horizontal_policy: 1
    }
}
