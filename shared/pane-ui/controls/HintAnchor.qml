// A touch area that gives the control under it a hover hint: while the pointer rests on it, it
// publishes its texts and its window rectangle to the window's HintState. Its user handles the
// click and reads `pressed` and `has_hover`. The writes come from change handlers, never from
// bindings, because whatever draws the hint reacts to `shown` and must find the rest already set.
import QtQuick
import Corvella.Pane

MouseArea {
    id: anchor

    property string hint_text: ""
    property string hint_title: ""
    readonly property bool has_hover: containsMouse

    hoverEnabled: true
    Accessible.ignored: true

    function show_hint() {
        const p = anchor.mapToItem(null, 0, 0);
        // Cleared first, so that the window's delay starts over even when the pointer came
        // straight from another control whose hint was still waiting.
        HintState.shown = false;
        HintState.source = anchor;
        HintState.text = hint_text;
        HintState.title = hint_title;
        HintState.anchor_x = p.x;
        HintState.anchor_y = p.y;
        HintState.anchor_width = width;
        HintState.anchor_height = height;
        HintState.expanded = false;
        HintState.shown = true;
    }

    // The toolkit tells a control the pointer left after it told the next one the pointer came: a
    // hint another anchor has taken over by then is that anchor's to end.
    function hide_hint() {
        if (HintState.source !== null && HintState.source !== anchor)
            return;
        HintState.shown = false;
        HintState.expanded = false;
    }

    onHas_hoverChanged: {
        if (has_hover && hint_text !== "")
            show_hint();
        else
            hide_hint();
    }
    onPressedChanged: HintState.shown = false
    onHint_textChanged: {
        if (has_hover)
            HintState.text = hint_text;
    }
    onHint_titleChanged: {
        if (has_hover)
            HintState.title = hint_title;
    }
}
