// One menu of the chart windows: a raised panel holding a column of menu rows or, in palette
// mode, an optional title over a grid of colour cells. It owns no menu logic: the program fills
// `entries` and drives the highlighted row; the list reports clicks, hovering, typed text and
// stepper presses by entry index. Its height follows from its content; its width is 248 (234 in
// palette mode) unless its owner sets it, and `natural_width` is the width at which no row's
// label is shortened.
import QtQuick
import Corvella.Pane

Item {
    id: list

    property var entries: null
    property int edit_request: 0
    property int highlighted_index: -1
    property int open_index: -1
    property bool inline_editing: false
    property bool palette_mode: false
    property string title: ""
    property real visible_fraction: 1.0
    property real scroll_fraction: 0.0
    // Cleared when the list goes, so that rows torn down with it raise nothing.
    property bool live: true

    signal activated(int index)
    signal text_edited(int index, string text)
    signal hovered(int index)
    signal stepped(int index, bool up)

    width: palette_mode ? 234 : 248
    height: content.implicitHeight
    // The widest row's parts side by side with the list's padding, never below the plain width.
    readonly property real natural_width: palette_mode ? 234
                                          : !rows_place.item
                                          ? 248
                                          : Math.max(248, Math.ceil(rows_place.item.widest + 8))

    Component.onDestruction: live = false

    ElevatedPanel {
        x: 0
        y: 0
        width: list.width
        height: list.height
    }

    Loader {
        objectName: "scroll_thumb"
        active: list.visible_fraction < 1
        sourceComponent: Rectangle {
            x: list.width - 4
            y: (list.height - 12) * list.scroll_fraction + 6
            width: 3
            height: Math.max((list.height - 12) * list.visible_fraction, 16)
            radius: 1.5
            color: "#D1D1D1"
            border.width: 0
        }
    }

    // Takes the presses that no row or cell takes, so they never reach what lies under the list.
    MouseArea {
        x: 0
        y: 0
        width: list.width
        height: list.height
        enabled: true
    }

    BoxColumn {
        id: content
        objectName: "content"
        x: 0
        y: 0
        width: list.width
        height: list.height
        padding: 4
        spacing: 0

        Loader {
            objectName: "title"
            active: list.palette_mode && list.title !== ""
            visible: active
            BoxCell.min_height: 24
            BoxCell.preferred_height: 24
            BoxCell.max_height: 24
            sourceComponent: Text {
                textFormat: Text.PlainText
                text: list.title
                color: "#242424"
                font.pixelSize: 12
                font.weight: 600
                horizontalAlignment: Text.AlignLeft
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                maximumLineCount: 1
                height: 24
            }
        }

        Loader {
            objectName: "swatches"
            readonly property int entry_count: list.entries ? list.entries.count : 0
            readonly property real grid_height: Math.ceil(entry_count / 10) * 22 + 4
            active: list.palette_mode
            visible: active
            BoxCell.min_height: grid_height
            BoxCell.preferred_height: grid_height
            BoxCell.max_height: grid_height
            sourceComponent: SwatchGrid {
                entries: list.entries
                highlighted_index: list.highlighted_index
                onPicked: index => {
                    if (list.live)
                        list.activated(index);
                }
                onHovered: index => {
                    if (list.live)
                        list.hovered(index);
                }
            }
        }

        Loader {
            id: rows_place
            objectName: "rows"
            active: !list.palette_mode
            visible: active
            sourceComponent: BoxColumn {
                // The widest row's natural width.
                readonly property real widest: {
                    let most = 0;
                    for (let i = 0; i < row_repeater.count; ++i) {
                        const shown = row_repeater.itemAt(i);
                        if (shown)
                            most = Math.max(most, shown.natural_width);
                    }
                    return most;
                }
                spacing: 0
                padding: 0
                Repeater {
                    id: row_repeater
                    model: list.entries
                    MenuRow {
                        id: menu_row
                        objectName: "row_" + index
                        entry: list.entries.get(index)
                        highlighted_index: list.highlighted_index
                        open_index: list.open_index
                        inline_editing: list.inline_editing
                        edit_request: list.edit_request
                        palette_mode: list.palette_mode
                        row_width: list.width - 8
                        live: list.live
                        onActivated: index => list.activated(index)
                        onText_edited: (index, text) => list.text_edited(index, text)
                        onHovered: index => list.hovered(index)
                        onStepped: (index, up) => list.stepped(index, up)
                        // A changed record updates its row in place; an equal one is never
                        // reported by the model, so the row's bindings stay untouched.
                        Connections {
                            target: list.entries
                            function onDataChanged(top_left, bottom_right) {
                                if (menu_row.index >= top_left.row
                                        && menu_row.index <= bottom_right.row)
                                    menu_row.entry = list.entries.get(menu_row.index);
                            }
                        }
                    }
                }
            }
        }
    }
}
