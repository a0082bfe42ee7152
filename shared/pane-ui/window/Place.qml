// A conditional sub-tree of the task pane window. Its `condition` is a binding; only the window's
// update pass switches `active`, so every place of the window is created and dropped in the
// window's fixed order, once per pass, before layout and drawing.
import QtQuick

Loader {
    id: place

    property bool condition: false

    active: false
    asynchronous: false

    onConditionChanged: {
        let owner = place.parent;
        while (owner && owner.request_update === undefined)
            owner = owner.parent;
        if (owner)
            owner.request_update();
    }
}
