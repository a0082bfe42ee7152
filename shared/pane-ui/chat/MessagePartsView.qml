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
    // One loader for whichever block the kind names, not one per kind: a long answer's rows are
    // then few items for the toolkit to visit each time the message's size changes.
    readonly property Item block: loader.item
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
        id: loader
        y: view.space_above
        width: view.width
        // The same component while the kind holds: the loader keeps its block.
        sourceComponent: view.is_kind(0) ? paragraph : view.is_kind(1) ? heading
                         : view.is_kind(2) ? code : view.is_kind(3) ? quote
                         : view.is_kind(4) ? rule : view.is_kind(5) ? list_item : null
    }

    Component {
        id: paragraph
        ParagraphBlock {
            part: view.part
            measures_widths: view.measures_widths
            onLink_activated: target => view.forward(target)
        }
    }
    Component {
        id: heading
        HeadingBlock {
            part: view.part
            measures_widths: view.measures_widths
            onLink_activated: target => view.forward(target)
        }
    }
    Component {
        id: code
        CodeBlock {
            caption: view.part ? view.part.label : ""
            code: view.part ? view.part.text : ""
            keeps_lines: view.part ? view.part.depth === 1 : false
            background: "#FFFFFF"
            max_scroll_height: 240
        }
    }
    Component {
        id: quote
        QuoteBlock {
            part: view.part
            measures_widths: view.measures_widths
            onLink_activated: target => view.forward(target)
        }
    }
    Component {
        id: rule
        RuleBlock {}
    }
    Component {
        id: list_item
        ListItemBlock {
            part: view.part
            measures_widths: view.measures_widths
            onLink_activated: target => view.forward(target)
        }
    }
}
