// The composer's menu as a card above the composer: indented 12 px in the chat view, 250 px wide
// at most while compact (the slash and file pop-ups), as wide as the composer otherwise, its
// bottom 4 px below the message area. Its rows stand in one column with 4 px above and below;
// the card's own surface swallows clicks, so a click between rows neither closes the menu nor
// reaches what lies under it. A chosen entry raises `entry_activated` with its row's index.
//
// Like the model picker, the card stays inside the view whatever its size: never taller than the
// message area less 8, or in a short view (a message area too short for a few rows) up to
// `least_height` of the whole view, over the composer, its top 4 below the view's. Rows that do
// not fit scroll, and the row the keys highlight is brought into view.
import QtQuick
import Corvella.Pane

Item {
    id: popup

    // The chat view's width and the height of its message area.
    property real view_width: 0
    property real area_height: 0
    // The chat view's height, and how far below its top the message area starts.
    property real view_height: Infinity
    property real area_top: 0
    property bool compact: false
    property var rows: null
    readonly property real least_height: 160

    signal entry_activated(int index)

    readonly property real rows_height: column.height
    readonly property real card_height: Math.max(0, Math.min(popup.rows_height, Math.max(
        popup.area_height - 8, Math.min(popup.least_height, popup.view_height - 8))))

    x: 12
    y: Math.max(popup.area_height - popup.card_height + 4, 4 - popup.area_top)
    width: popup.compact ? Math.min(popup.view_width - 24, 250) : popup.view_width - 24
    height: popup.card_height

    PopupCard {
        width: popup.width
        height: popup.card_height
    }

    MouseArea {
        objectName: "menu_card_touch"
        width: popup.width
        height: popup.card_height
        Accessible.ignored: true
    }

    // The row's record, or an empty value past the end.
    function record_at(index) {
        return popup.rows && index >= 0 ? popup.rows.get(index) : undefined;
    }
    // A row whose record changed takes the new one; the model announces no equal record.
    Connections {
        target: popup.rows
        ignoreUnknownSignals: true
        function onDataChanged(top, bottom) {
            for (let i = top.row; i <= bottom.row; ++i) {
                const shown = menu_rows.itemAt(i);
                if (shown)
                    shown.item = popup.record_at(i);
            }
        }
    }

    // The highlighted row brought into view: when the keys move it, and when the card's height
    // changes under it.
    function show_highlight() {
        const shown = menu_rows.itemAt(ComposerState.menu_highlight);
        if (shown)
            scroller.bring_into_view(shown);
    }
    readonly property int highlight: ComposerState.menu_highlight
    onHighlightChanged: popup.show_highlight()

    RowsScroller {
        id: scroller
        objectName: "menu_scroller"
        width: popup.width
        height: popup.card_height
        contentWidth: width
        contentHeight: column.height
        follows_focus: false
        onHeightChanged: Qt.callLater(popup.show_highlight)

        Column {
            id: column
            objectName: "menu_rows"
            width: popup.width
            topPadding: 4
            bottomPadding: 4
            spacing: 0
            onPositioningComplete: popup.show_highlight()

            Repeater {
                id: menu_rows
                model: popup.rows
                delegate: ComposerMenuRow {
                    required index
                    item: popup.record_at(index)
                    menu_width: popup.width
                    onIndexChanged: item = popup.record_at(index)
                    onEntry_activated: at => popup.entry_activated(at)
                }
            }
        }
    }
}
