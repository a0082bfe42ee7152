// The Check page's findings: one FindingRow per finding, stacked from the top with nothing between
// them and 8 under the last, in a scrolling area with a PaneScrollBar along its right edge (and one
// along its bottom edge, which shows only if the rows ever grow wider than the list). The wheel
// scrolls the area; dragging the rows does not. "Show" and "Fix" reach TemplateCheck with the
// row's index.
import QtQuick
import Corvella.Pane

Item {
    id: list

    // Raised when a drag on either scroll bar moved the rows.
    signal scrolled()

    // The scrolled content is the rows with the 8 under them, and never less than the list: a
    // short list has nothing to scroll. The area's own content stays the rows' height, so that
    // its scroll distance is never below 0 either way.
    readonly property real content_height: Math.max(height, findings_column.height + 8)
    // The rows with the 8 under them: the height that shows every finding.
    readonly property real rows_height: findings_column.height + 8
    // The height that shows the first finding whole.
    property real first_row_height: 0

    // The row that Tab gives the keys is scrolled into view.
    RowsScroller {
        id: findings_view
        objectName: "findings_view"
        x: 0
        y: 0
        width: list.width
        height: list.height
        contentWidth: list.width
        contentHeight: findings_column.height + 8
        clip: true

        Column {
            id: findings_column
            objectName: "findings_column"
            x: 0
            y: 0
            width: list.width
            spacing: 0
            Repeater {
                model: TemplateCheck.findings
                FindingRow {
                    required property int index
                    required property var model
                    width: findings_column.width
                    finding: model
                    first: index === 0
                    Binding {
                        target: list
                        property: "first_row_height"
                        value: height + 8
                        when: index === 0
                    }
                    onShow: TemplateCheck.show_finding(index)
                    onFix: TemplateCheck.fix_finding(index)
                }
            }
        }
    }

    ScrollBars {
        objectName: "findings_bars"
        x: 0
        y: 0
        width: list.width
        height: list.height
        view: findings_view
        onScrolled: list.scrolled()
    }
}
