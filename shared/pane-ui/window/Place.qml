// A conditional sub-tree of the task pane window. Its `condition` is a binding; only the window's
// update pass switches `active`, so every place of the window is created and dropped in the
// window's fixed order, once per pass, before layout and drawing. A place that `keep`s its
// sub-tree (a popover opened again and again) is created on its first showing and then only shown
// and hidden (`shown`) by the pass; hidden, it holds no focus and counts as holding no instance.
import QtQuick

Loader {
    id: place

    property bool condition: false
    property bool keep: false
    // Set by the update pass for a kept place: whether its sub-tree is shown.
    property bool shown: false
    // The sub-tree while it is shown, else null.
    function shown_item() {
        return keep && !shown ? null : item;
    }

    active: false
    asynchronous: false
    visible: !keep || shown

    onConditionChanged: {
        let owner = place.parent;
        while (owner && owner.request_update === undefined)
            owner = owner.parent;
        if (owner)
            owner.request_update();
    }
}
