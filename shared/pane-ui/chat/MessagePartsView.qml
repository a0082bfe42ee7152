// One part of an answer as a row of the message's parts column: the one block its `kind` names
// (0 paragraph, 1 heading, 2 code, 3 quote, 4 rule, 5 list item; any other kind none) below a gap
// of `space_above`. The row keeps its block while the kind holds: a new record of the same kind
// reaches the block through its bindings.
import QtQuick
import Corvella.Pane

Item {
    id: view

    property var part: null
    property real content_width: 0
    // Whether the blocks measure their widths (only a message that hugs its blocks reads them).
    property bool measures_widths: true
    signal link_clicked(string target)

    readonly property real kind: part ? part.kind : -1
    readonly property real space_above: part ? part.space_above : 0
    readonly property Item block: paragraph.item ?? heading.item ?? code.item ?? quote.item
                                  ?? rule.item ?? list_item.item
    readonly property real min_width: block ? block.min_width : 0
    readonly property real preferred_width: block ? Math.max(block.preferred_width, block.min_width) : 0

    function is_kind(k) {
        return Math.abs(view.kind - k) < 0.000001;
    }
    function forward(target) {
        if (view.part)
            view.link_clicked(target);
    }

    width: content_width
    height: space_above + (block ? block.block_height : 0)

    Loader {
        id: paragraph
        active: view.is_kind(0)
        y: view.space_above
        width: view.width
        sourceComponent: ParagraphBlock {
            part: view.part
            measures_widths: view.measures_widths
            onLink_activated: target => view.forward(target)
        }
    }
    Loader {
        id: heading
        active: view.is_kind(1)
        y: view.space_above
        width: view.width
        sourceComponent: HeadingBlock {
            part: view.part
            measures_widths: view.measures_widths
            onLink_activated: target => view.forward(target)
        }
    }
    Loader {
        id: code
        active: view.is_kind(2)
        y: view.space_above
        width: view.width
        sourceComponent: CodeBlock {
            caption: view.part ? view.part.label : ""
            code: view.part ? view.part.text : ""
            background: "#FFFFFF"
            max_scroll_height: 240
        }
    }
    Loader {
        id: quote
        active: view.is_kind(3)
        y: view.space_above
        width: view.width
        sourceComponent: QuoteBlock {
            part: view.part
            measures_widths: view.measures_widths
            onLink_activated: target => view.forward(target)
        }
    }
    Loader {
        id: rule
        active: view.is_kind(4)
        y: view.space_above
        width: view.width
        sourceComponent: RuleBlock {}
    }
    Loader {
        id: list_item
        active: view.is_kind(5)
        y: view.space_above
        width: view.width
        sourceComponent: ListItemBlock {
            part: view.part
            measures_widths: view.measures_widths
            onLink_activated: target => view.forward(target)
        }
    }
}
