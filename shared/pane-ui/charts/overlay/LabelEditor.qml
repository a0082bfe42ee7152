// The in-place editor of a label's text on the chart overlay: a small white card with a teal
// frame (red while the last commit was refused), the text typed so far and a steady caret after
// it, or a light highlight behind the whole text while it is all selected. Every size follows
// the label's font size. With a fixed width the field is centred on the anchor and never
// narrower than that width; without one it grows to the right of the anchor, 2 px from it.
// It only draws: the program keeps the text and the editing state.
import QtQuick
import Corvella.Pane

Item {
    id: editor

    property string text: ""
    property bool all_selected: false
    property bool invalid: false
    // Above 0: the label's fixed width (centred mode); 0 or less: the field grows from the anchor.
    property real fixed_width: 0
    // The anchor: the field starts 2 px right of it or is centred on it; its vertical centre.
    property real point_x: 0
    property real point_y: 0
    property real font_size: 12

    readonly property bool centred: fixed_width > 0
    // A font of size 0 or less draws and measures nothing, as the overlay's caption does.
    readonly property bool has_size: font_size > 0
    readonly property real natural_text_width: has_size ? Math.ceil(measure.implicitWidth) : 0
    readonly property real natural_text_height: has_size ? measure.implicitHeight : 0
    readonly property real field_height: font_size * (centred ? 1.45 : 1.7)
    readonly property real text_inset: font_size * (centred ? 0.35 : 0.6)
    readonly property real field_width: centred
                                        ? Math.max(fixed_width, natural_text_width) + 2 * text_inset
                                        : Math.max(4 * font_size,
                                                   natural_text_width + 1.2 * font_size)
    readonly property real field_x: centred ? point_x - field_width / 2 : point_x + 2
    readonly property real field_y: point_y - field_height / 2
    readonly property real text_x: centred ? (field_width - natural_text_width) / 2 : text_inset
    readonly property real text_y: (field_height - natural_text_height) / 2
    readonly property real caret_x: text_x + natural_text_width + 1
    readonly property real caret_height: field_height - 0.6 * font_size
    readonly property bool caret_shown: !all_selected || text.length === 0
    readonly property bool highlight_shown: all_selected && text.length > 0

    x: field_x
    y: field_y
    width: field_width
    height: field_height

    ElevatedPanel {
        objectName: "editor_card"
        x: 0
        y: 0
        width: editor.field_width
        height: editor.field_height
        radius: 4
    }

    Rectangle {
        objectName: "editor_frame"
        x: 0
        y: 0
        width: editor.field_width
        height: editor.field_height
        radius: 4
        color: "transparent"
        border.width: 1.5
        border.color: editor.invalid ? OverlayPalette.error_red : OverlayPalette.teal
    }

    Loader {
        active: editor.highlight_shown
        sourceComponent: Rectangle {
            objectName: "editor_highlight"
            x: editor.text_x - 1
            y: 0.25 * editor.font_size
            width: editor.natural_text_width + 2
            height: editor.field_height - 0.5 * editor.font_size
            color: OverlayPalette.selection_tint
            border.width: 0
        }
    }

    Text {
        id: measure
        objectName: "editor_text"
        x: editor.text_x
        y: editor.text_y
        width: editor.natural_text_width
        height: editor.natural_text_height
        visible: editor.has_size
        text: editor.text
        textFormat: Text.PlainText
        color: OverlayPalette.text_dark
        font.family: OverlayPalette.font_family
        // Label sizes are fractional; point sizes at the 96 dpi of logical pixels keep them.
        font.pointSize: Math.max(editor.font_size, 0.1) * 72 / 96
        font.weight: Font.Normal
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.NoWrap
        Accessible.role: Accessible.StaticText
        Accessible.name: editor.text
    }

    Rectangle {
        objectName: "editor_caret"
        x: editor.caret_x
        y: 0.3 * editor.font_size
        width: 1
        height: editor.caret_height
        visible: editor.caret_shown
        color: OverlayPalette.text_dark
        border.width: 0
    }
}
