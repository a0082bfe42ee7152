// The picked component's details on the right of the library window's Components tab: a scrolling
// column with the component's name (one line) and its wrapped description, the item count row
// while the component offers counts, a 10 px spacer and the looks box, which reserves ceil(n / 2)
// rows of tiles before they exist. The column is centred in the view, 17 from either side, so
// the 14 px vertical bar never covers its text; the view is exactly as wide as the page, so the
// horizontal bar never shows. Only the name and the description are exposed to accessibility.
//
// The page keeps no state of the program's: it shows its inputs and reports picks and hovers.
import QtQuick
import Corvella.Pane

Item {
    id: page

    property real window_width: 0
    property real window_height: 0
    property string component_name: ""
    property string component_description: ""
    property string count_label: ""
    // The counts offered, as texts; the count row shows while there are any.
    property var count_choices: []
    property int picked_count: -1
    // The looks, rows with `preview`, `look_name`, `takes` and `fits`.
    property var looks: null
    property int highlighted_look: -1
    property bool busy: false
    // A look tile's width, a float as the window stores it, and its picture's height.
    property real tile_width: Math.fround((window_width - 574) * 0.5)
    property real image_height: tile_width * 9 / 20

    signal count_picked(int index)
    signal select_look(int index)
    signal insert_look(int index)

    readonly property real column_width: window_width - 558
    readonly property int choice_count: count_choices ? count_choices.length : 0
    readonly property int look_count: tiles.count
    readonly property real tile_row_height: tile_width * 9 / 20 + 26 + 16
    readonly property real looks_height: Math.ceil(look_count / 2) * tile_row_height

    // The column from the top, 6 between cells.
    readonly property real name_height: Math.ceil(name_text.implicitHeight)
    readonly property real description_y: name_height + 6
    readonly property real description_height: Math.ceil(description_text.implicitHeight)
    readonly property real count_y: description_y + description_height + 6
    readonly property real count_height: count_place.item ? count_place.item.preferred_height : 0
    readonly property real spacer_y: count_place.item ? count_y + count_height + 6 : count_y
    readonly property real looks_y: spacer_y + 10 + 6
    readonly property real content_height: looks_y + looks_height
    // 18 above the column and 6 under it.
    readonly property real viewport_height: content_height + 24

    x: 24
    y: 0
    width: window_width - 524
    height: window_height - 96

    Flickable {
        id: view
        objectName: "looks_view"
        x: 0
        y: 0
        width: page.width
        height: page.height
        contentWidth: page.width
        contentHeight: page.viewport_height
        clip: true
        interactive: false
        boundsBehavior: Flickable.StopAtBounds
        Accessible.ignored: true
        // Scrolls `item` (a tile or the count choice that took the keys) whole into view, the
        // least way.
        function show(item) {
            const top = item.mapToItem(view.contentItem, 0, 0).y;
            const most = Math.max(view.contentHeight - view.height, 0);
            if (top < view.contentY)
                view.contentY = Math.max(0, Math.min(top, most));
            else if (top + item.height > view.contentY + view.height)
                view.contentY = Math.max(0, Math.min(top + item.height - view.height, most));
        }
        WheelHandler {
            onWheel: event => {
                const step = event.pixelDelta.y !== 0 ? event.pixelDelta.y
                                                      : event.angleDelta.y / 120 * 48;
                view.contentY = Math.max(0, Math.min(view.contentY - step,
                    Math.max(view.contentHeight - view.height, 0)));
            }
        }

        Item {
            id: column
            objectName: "looks_column"
            x: (view.width - page.column_width) / 2
            y: 18
            width: page.column_width
            height: page.viewport_height

            Text {
                id: name_text
                objectName: "component_name"
                textFormat: Text.PlainText
                x: 0
                y: 0
                width: page.column_width
                height: page.name_height
                text: page.component_name
                font.family: LibraryPalette.face
                font.pixelSize: 17
                font.weight: 600
                color: LibraryPalette.text
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
                maximumLineCount: 1
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Text {
                id: description_text
                objectName: "component_description"
                textFormat: Text.PlainText
                x: 0
                y: page.description_y
                width: page.column_width
                height: page.description_height
                text: page.component_description
                font.family: LibraryPalette.face
                font.pixelSize: LibraryPalette.text_size
                color: LibraryPalette.secondary_text
                wrapMode: Text.WordWrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Loader {
                id: count_place
                objectName: "count_row"
                x: 0
                y: page.count_y
                width: page.column_width
                active: page.choice_count > 0
                sourceComponent: ItemCountChoice {
                    width: page.column_width
                    label: page.count_label
                    choices: page.count_choices
                    picked_count: page.picked_count
                    onCount_picked: index => page.count_picked(index)
                    onKeys_taken: item => view.show(item)
                }
            }

            Item {
                objectName: "looks_spacer"
                x: 0
                y: page.spacer_y
                width: page.column_width
                height: 10
            }

            Item {
                id: looks_box
                objectName: "looks_box"
                x: 0
                y: page.looks_y
                width: page.column_width
                height: page.looks_height

                Repeater {
                    id: tiles
                    model: page.looks
                    LookTile {
                        required property var model
                        objectName: "look_tile"
                        preview: model.preview === undefined ? "" : String(model.preview)
                        look_name: model.look_name
                        takes: model.takes
                        fits: model.fits
                        tile_width: page.tile_width
                        image_height: page.image_height
                        busy: page.busy
                        highlighted: page.highlighted_look === index
                        onSelect_look: row => page.select_look(row)
                        onInsert_look: row => page.insert_look(row)
                        onActiveFocusChanged: {
                            if (activeFocus)
                                view.show(this);
                        }
                    }
                }
            }
        }
    }

    ScrollBars {
        objectName: "looks_bars"
        x: 0
        y: 0
        width: page.width
        height: page.height
        view: view
    }
}
