// One part of an answer as a row of the message's parts column: the one block its `kind` names
// (0 paragraph, 1 heading, 2 code, 3 quote, 4 rule, 5 list item; any other kind none) below a gap
// of `space_above`. The row keeps its block while the kind holds: a new record of the same kind
// reaches the block as its `part`. The row makes only that block (PartBlock): a long answer's
// rows are then few objects to make and for the toolkit to visit.
import QtQuick
import Corvella.Pane

PartBlock {
    id: view

    property real content_width: 0
    signal link_clicked(string target)

    readonly property real kind: part ? part.kind : -1
    readonly property real space_above: part ? part.space_above : 0
    readonly property real min_width: block ? block.min_width : 0
    readonly property real preferred_width: block ? Math.max(block.preferred_width, block.min_width) : 0

    width: content_width
    height: space_above + (block ? block.block_height : 0)
    block_top: space_above
    onLink_activated: target => {
        if (view.part)
            view.link_clicked(target);
    }
}
