// One 38 px band of the picker's list for one row of `ModelPickerState.model_rows`: a group
// heading (kind 1: its 11 px grey title 4 px above the band's bottom, taking no clicks) or a
// `ModelRow`. A row whose kind turns to or from 1 swaps its child in place.
import QtQuick
import Corvella.Pane

Item {
    id: entry

    // The row's record (title, detail, kind, current, favourite, accepts_images) and position.
    required property var model
    required property int index
    readonly property var item: model === undefined ? null : model
    property real list_width: 0

    readonly property bool heading: item !== null && Math.abs(Number(item.kind) - 1) < 0.000001

    width: list_width
    height: 38

    Loader {
        objectName: "heading"
        active: entry.heading
        visible: active
        sourceComponent: Text {
            x: 12
            y: 38 - height - 4
            width: Math.max(0, entry.list_width - 24)
            text: entry.item ? entry.item.title : ""
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: PickerPalette.caption_text
            elide: Text.ElideRight
            maximumLineCount: 1
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
    Loader {
        objectName: "model_row"
        active: entry.item !== null && !entry.heading
        visible: active
        x: 4
        sourceComponent: ModelRow {
            item: entry.item
            index: entry.index
            list_width: entry.list_width
        }
    }
}
