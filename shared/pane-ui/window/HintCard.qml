// The hover hint: a small card `gap` under the control the pointer rests on (above it near the
// window's bottom while `flips`) with the hint and an optional smaller note. It takes no input.
import QtQuick
import Corvella.Pane

Item {
    id: card

    property var host: null
    // How far below the control the card hangs, and whether it moves above the control when it
    // would reach past the window's bottom edge.
    property real gap: 4
    property bool flips: true
    readonly property bool has_note: HintState.title !== ""
    readonly property real below_y: HintState.anchor_y + HintState.anchor_height + card.gap
    readonly property real text_width: Math.ceil(text_measure.implicitWidth)
    readonly property real note_width: Math.ceil(note_measure.implicitWidth)
    readonly property real content_width: Math.max(text_width,
                                                   has_note ? Math.min(note_width, 240) : 0)
    readonly property real preferred_height: 6 + hint_text.height + 2 + note_box.height + 7

    width: {
        if (!host)
            return -8;
        if (isNaN(content_width))
            return host.width - 8;
        return Math.min(host.width - 8, content_width + 20);
    }
    height: preferred_height
    x: {
        const bound = host ? host.width - width - 4 : -width - 4;
        let inner = Math.min(HintState.anchor_x + (HintState.anchor_width - width) / 2, bound);
        if (isNaN(inner))
            inner = bound;
        return Math.max(4, inner);
    }
    // A card that flips stays inside the window: a control the window shrank away from under a
    // resting pointer leaves its hint at the window's bottom, not past it.
    y: !flips || host === null || below_y + preferred_height <= host.height
       ? below_y
       : Math.max(0, Math.min(HintState.anchor_y - preferred_height - card.gap,
                              host.height - preferred_height))

    // The texts' natural one-line widths, measured as the wrapping texts lay themselves out.
    Text {
        id: text_measure
        textFormat: Text.PlainText
        visible: false
        font.family: "Segoe UI"
        font.pixelSize: 12
        text: HintState.text
        Accessible.ignored: true
    }
    Text {
        id: note_measure
        textFormat: Text.PlainText
        visible: false
        font.family: "Segoe UI"
        font.pixelSize: 11
        text: HintState.title
        Accessible.ignored: true
    }

    PopupCard {
        objectName: "hint_frame"
        width: card.width
        height: card.preferred_height
        radius: 4
    }
    Text {
        id: hint_text
        objectName: "hint_text"
        textFormat: Text.PlainText
        x: 10
        y: 6
        width: card.width - 20
        text: HintState.text
        font.family: "Segoe UI"
        font.pixelSize: 12
        color: "#242424"
        wrapMode: Text.WordWrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Item {
        id: note_box
        objectName: "hint_note_box"
        y: hint_text.y + hint_text.height + 2
        width: card.width
        height: card.has_note ? note.height : 0
        visible: card.has_note
        clip: true
        Text {
            id: note
            objectName: "hint_note"
            textFormat: Text.PlainText
            x: 10
            width: card.width - 20
            text: HintState.title
            font.family: "Segoe UI"
            font.pixelSize: 11
            color: "#616161"
            wrapMode: Text.WordWrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
