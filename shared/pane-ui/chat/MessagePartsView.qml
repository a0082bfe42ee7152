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

    // The part's gap and the block's sizes are read through PartBlock's typed properties, so
    // these bindings are compiled ahead of time.
    readonly property real min_width: block_min_width
    readonly property real preferred_width: Math.max(block_preferred_width, block_min_width)

    width: content_width
    height: space_above + block_height
    block_top: space_above
    onLink_activated: target => {
        if (view.part)
            view.link_clicked(target);
    }
}
