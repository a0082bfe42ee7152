// The Check page's summary line: the result of the last check, wrapped beside "Fix all (n)" while
// two or more findings can still be fixed. The text takes what the button leaves and is centred
// on the line's height; the button keeps its preferred width (never less than 72) at the top.
import QtQuick
import Corvella.Pane

Item {
    id: line

    readonly property int open_fixes: TemplateCheck.open_fix_count
    readonly property bool offers_fix_all: open_fixes >= 2
    readonly property real text_min_width: Math.ceil(widest_word(TemplateCheck.summary))
    readonly property real button_width: !offers_fix_all ? 0
        : Math.max(72, Math.min(fix_all_slot.item ? fix_all_slot.item.preferred_width : 72,
                                width - 8 - text_min_width))
    readonly property real text_width: Math.max(width - (offers_fix_all ? button_width + 8 : 0), 0)
    // The line's height for its width: the wrapped text, and the button's 28 while it exists.
    readonly property real preferred_height:
        Math.max(Math.ceil(status_text.implicitHeight), offers_fix_all ? 28 : 0)

    function widest_word(text) {
        let widest = 0;
        for (const word of text.split(/\s+/)) {
            if (word !== "")
                widest = Math.max(widest, status_metrics.advanceWidth(word));
        }
        return widest;
    }

    height: preferred_height

    FontMetrics {
        id: status_metrics
        font: status_text.font
    }

    Text {
        id: status_text
        objectName: "summary_text"
        textFormat: Text.PlainText
        x: 0
        y: 0
        width: line.text_width
        height: line.height
        text: TemplateCheck.summary
        font.family: "Segoe UI"
        font.pixelSize: 12
        font.weight: 600
        color: "#242424"
        wrapMode: Text.WordWrap
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Loader {
        id: fix_all_slot
        objectName: "fix_all_slot"
        active: line.offers_fix_all
        x: line.width - line.button_width
        y: 0
        sourceComponent: ActionButton {
            objectName: "fix_all_button"
            width: line.button_width
            text: "Fix all (" + line.open_fixes + ")"
            onClicked: TemplateCheck.fix_all()
        }
    }
}
