// The chart overlay: the transparent window over a selected chart that pictures its editing state
// (the selection's frame, outlines of its parts, drag handles, snap slots, guides, captions,
// badges, the hover tip card and the label editor). It only draws: no pointer area, no key
// focus, no callback. The program writes the whole picture into these properties after every
// change of the overlay state (all lengths are window pixels, origin at the top-left corner).
//
// Boxes are `rect` values (x, y, width, height); the row lists are record models whose roles are
// the record's fields (`OverlayRect`, `HandleRow`, `OutlineRow` in pane_ui/chart_overlay_rows.h).
// Each layer below exists only while its condition holds (a Loader) or once per row of its list
// (a Repeater); they are drawn in this order, each over the ones before.
import QtQuick
import Corvella.Pane

Item {
    id: overlay

    readonly property string title: "Chart handles"
    readonly property string default_font_family: OverlayPalette.font_family
    readonly property real default_font_size: OverlayPalette.font_size

    property string annotation_path: ""
    property string annotation_heads_path: ""
    property string annotation_guide_path: ""
    property rect selection_box: Qt.rect(0, 0, 0, 0)
    property rect selection_ghost_box: Qt.rect(0, 0, 0, 0)
    property bool selection_accent: false
    property bool selection_visible: false
    property var handle_rows: null
    property bool nothing_selected: true
    property string caption_text: ""
    property rect feedback_box: Qt.rect(0, 0, 0, 0)
    property bool feedback_visible: false
    property rect annotation_box: Qt.rect(0, 0, 0, 0)
    property bool annotation_box_visible: false
    property int caption_anchor: 0
    property real label_font_size: 12
    property real caption_x: 0
    property real caption_y: 0
    property var highlight_rows: null
    property rect resize_box: Qt.rect(0, 0, 0, 0)
    property bool resize_visible: false
    property string element_outline_path: ""
    property var outline_rows: null
    property string plot_frame_path: ""
    property string badge_text: ""
    property real badge_x: 0
    property real badge_y: 0
    property rect target_box: Qt.rect(0, 0, 0, 0)
    property string target_path: ""
    property bool target_visible: false
    property string guide_path: ""
    property int active_slot_index: -1
    property var slot_rows: null
    property var warning_rows: null
    property bool tip_below: false
    property string tip_label: ""
    property color tip_swatch_color: "transparent"
    property string tip_title: ""
    property bool tip_visible: false
    property bool tip_has_swatch: true
    property string tip_value: ""
    property real tip_x: 0
    property real tip_y: 0
    // The chart toolbar's rectangle in this window's pixels while the toolbar is shown: the tip
    // card keeps out of it.
    property bool toolbar_visible: false
    property rect toolbar_box: Qt.rect(0, 0, 0, 0)
    property bool editor_visible: false
    property bool editor_invalid: false
    property real editor_width: 0
    property bool editor_all_selected: false
    property string editor_text: ""
    property real editor_x: 0
    property real editor_y: 0
    property var guide_rows: null

    // The tip card's measured texts, size and place (its texts are laid out on one line at their
    // natural size, widths rounded up to whole pixels).
    readonly property real tip_title_width: Math.ceil(tip_title_text.implicitWidth)
    readonly property real tip_title_height: tip_title_text.implicitHeight
    readonly property real tip_label_width: Math.ceil(tip_label_text.implicitWidth)
    readonly property real tip_label_height: tip_label_text.implicitHeight
    readonly property real tip_value_width: Math.ceil(tip_value_text.implicitWidth)
    readonly property real tip_value_height: tip_value_text.implicitHeight
    readonly property real tip_width: Math.max(tip_title_width,
                                               tip_label_width + 8 + tip_value_width) + 22
    // Placement: centred under the point and kept inside horizontally (`tip_below`), or beside
    // it, 8 px right, or 8 px left where it would not fit, centred up and down and kept inside
    // vertically. In the clamps a NaN side yields the other side, so a point the program could not
    // place still leaves the card inside the window.
    readonly property real tip_centred_left: tip_x - tip_width / 2
    readonly property real tip_below_left: isNaN(tip_centred_left)
                                           ? Math.max(0, width - tip_width)
                                           : Math.max(0, Math.min(tip_centred_left,
                                                                  width - tip_width))
    readonly property real tip_beside_top: isNaN(tip_y)
                                           ? Math.max(0, height - 44)
                                           : Math.max(0, Math.min(tip_y - 22, height - 44))
    readonly property real tip_left: tip_below ? tip_below_left
                                               : (tip_x + 8 + tip_width > width
                                                  ? tip_x - tip_width - 8 : tip_x + 8)
    readonly property real tip_plain_top: tip_below ? tip_y + 8 : tip_beside_top
    // A card that would lie under the shown toolbar goes 4 px below the toolbar, or 4 px above it
    // where below would leave the window and above does not.
    readonly property bool tip_meets_toolbar: toolbar_visible && toolbar_box.width > 0
                                              && toolbar_box.height > 0
                                              && tip_left < toolbar_box.x + toolbar_box.width
                                              && tip_left + tip_width > toolbar_box.x
                                              && tip_plain_top < toolbar_box.y + toolbar_box.height
                                              && tip_plain_top + 44 > toolbar_box.y
    readonly property real tip_under_toolbar: toolbar_box.y + toolbar_box.height + 4
    readonly property real tip_over_toolbar: toolbar_box.y - 4 - 44
    readonly property real tip_top: !tip_meets_toolbar
                                    ? tip_plain_top
                                    : (tip_under_toolbar + 44 <= height || tip_over_toolbar < 0)
                                      ? tip_under_toolbar : tip_over_toolbar
    readonly property real tip_value_left: tip_width - tip_value_width - 10

    // 0
    Loader {
        objectName: "layer_0"
        active: overlay.selection_visible && overlay.selection_ghost_box.width > 0
        sourceComponent: SelectionGhostOutline {
            box: overlay.selection_ghost_box
        }
    }
    // 1
    Loader {
        objectName: "layer_1"
        active: overlay.resize_visible
        sourceComponent: ResizeBoxOutline {
            box: overlay.resize_box
        }
    }
    // 2
    Loader {
        objectName: "layer_2"
        active: overlay.selection_visible
        sourceComponent: SelectionGlowFrame {
            box: overlay.selection_box
            accent: overlay.selection_accent
        }
    }
    // 3 and 4: one box instance and one path instance per outline row, each shown for its kind.
    Repeater {
        objectName: "layer_3"
        model: overlay.outline_rows
        delegate: OutlineBoxRow {
            box: Qt.rect(model.x, model.y, model.width, model.height)
            draws_path: model.draws_path
            emphasized: model.emphasized
            unfilled: model.unfilled
        }
    }
    Repeater {
        objectName: "layer_4"
        model: overlay.outline_rows
        delegate: OutlinePathRow {
            commands: model.commands
            box: Qt.rect(model.x, model.y, model.width, model.height)
            draws_path: model.draws_path
            emphasized: model.emphasized
        }
    }
    // 5
    Loader {
        objectName: "layer_5"
        active: overlay.element_outline_path.length > 0
        sourceComponent: PathLayer {
            width: overlay.width
            height: overlay.height
            commands: overlay.element_outline_path
            style: PathLayer.Style.Faint
        }
    }
    // 6
    Loader {
        objectName: "layer_6"
        active: overlay.plot_frame_path.length > 0
        sourceComponent: PathLayer {
            width: overlay.width
            height: overlay.height
            commands: overlay.plot_frame_path
            style: PathLayer.Style.Ghost
        }
    }
    // 7
    Loader {
        objectName: "layer_7"
        active: overlay.target_visible
        sourceComponent: TargetBoxMarker {
            box: overlay.target_box
        }
    }
    // 8
    Loader {
        objectName: "layer_8"
        active: overlay.target_path.length > 0
        sourceComponent: PathLayer {
            width: overlay.width
            height: overlay.height
            commands: overlay.target_path
            style: PathLayer.Style.Accent
        }
    }
    // 9
    Loader {
        objectName: "layer_9"
        active: overlay.guide_path.length > 0
        sourceComponent: PathLayer {
            width: overlay.width
            height: overlay.height
            commands: overlay.guide_path
            style: PathLayer.Style.Orange
        }
    }
    // 10
    Repeater {
        objectName: "layer_10"
        model: overlay.guide_rows
        delegate: GuideRowBox {
            box: Qt.rect(model.x, model.y, model.width, model.height)
        }
    }
    // 11
    Repeater {
        objectName: "layer_11"
        model: overlay.highlight_rows
        delegate: HighlightRowBox {
            box: Qt.rect(model.x, model.y, model.width, model.height)
        }
    }
    // 12
    Repeater {
        objectName: "layer_12"
        model: overlay.warning_rows
        delegate: WarningBadge {
            point_x: model.x
            point_y: model.y
        }
    }
    // 13
    Repeater {
        objectName: "layer_13"
        model: overlay.slot_rows
        delegate: SlotRowBox {
            box: Qt.rect(model.x, model.y, model.width, model.height)
            row_index: index
            hot_index: overlay.active_slot_index
        }
    }
    // 14
    Loader {
        objectName: "layer_14"
        active: overlay.feedback_visible
        sourceComponent: DragFeedbackBox {
            box: overlay.feedback_box
        }
    }
    // 15
    Loader {
        objectName: "layer_15"
        active: overlay.annotation_box_visible
        sourceComponent: AnnotationBoxFrame {
            box: overlay.annotation_box
        }
    }
    // 16
    Loader {
        objectName: "layer_16"
        active: overlay.annotation_guide_path.length > 0
        sourceComponent: PathLayer {
            width: overlay.width
            height: overlay.height
            commands: overlay.annotation_guide_path
            style: PathLayer.Style.SoftOutline
        }
    }
    // 17
    Loader {
        objectName: "layer_17"
        active: overlay.annotation_path.length > 0
        sourceComponent: PathLayer {
            width: overlay.width
            height: overlay.height
            commands: overlay.annotation_path
            style: PathLayer.Style.Outline
        }
    }
    // 18
    Loader {
        objectName: "layer_18"
        active: overlay.annotation_heads_path.length > 0
        sourceComponent: PathLayer {
            width: overlay.width
            height: overlay.height
            commands: overlay.annotation_heads_path
            style: PathLayer.Style.Fill
        }
    }
    // 19
    Loader {
        objectName: "layer_19"
        active: overlay.caption_text.length > 0
        sourceComponent: HandleCaption {
            text: overlay.caption_text
            font_size: overlay.label_font_size
            point_x: overlay.caption_x
            point_y: overlay.caption_y
            anchor: overlay.caption_anchor
        }
    }
    // 20
    Repeater {
        objectName: "layer_20"
        model: overlay.handle_rows
        delegate: HandleMarker {
            kind: model.kind
            point_x: model.x
            point_y: model.y
            active: model.active
            flip: model.flip
            nothing_selected: overlay.nothing_selected
        }
    }
    // 21
    Loader {
        objectName: "layer_21"
        active: overlay.badge_text.length > 0
        sourceComponent: BadgeChip {
            text: overlay.badge_text
            point_x: overlay.badge_x
            point_y: overlay.badge_y
        }
    }

    // 22: the tip card, the root's own group; its soft shadow (three rows) is drawn first in it.
    Item {
        objectName: "tip_card"
        visible: overlay.tip_visible
        x: overlay.tip_left
        y: overlay.tip_top
        width: overlay.tip_width
        height: 44

        ElevatedPanel {
            objectName: "tip_panel"
            anchors.fill: parent
            radius: 6
        }
        Rectangle {
            objectName: "tip_swatch"
            visible: overlay.tip_has_swatch
            x: 10
            y: 9
            width: 8
            height: 8
            radius: 2
            color: overlay.tip_swatch_color
        }
        Text {
            id: tip_title_text
            objectName: "tip_title"
            x: overlay.tip_has_swatch ? 23 : 10
            y: 5
            width: overlay.tip_title_width
            height: overlay.tip_title_height
            text: overlay.tip_title
            textFormat: Text.PlainText
            color: OverlayPalette.text_grey
            font.family: OverlayPalette.font_family
            font.pixelSize: OverlayPalette.font_size
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            id: tip_label_text
            objectName: "tip_label"
            x: 10
            y: 23
            width: overlay.tip_label_width
            height: overlay.tip_label_height
            text: overlay.tip_label
            textFormat: Text.PlainText
            color: OverlayPalette.text_grey
            font.family: OverlayPalette.font_family
            font.pixelSize: OverlayPalette.font_size
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            id: tip_value_text
            objectName: "tip_value"
            x: overlay.tip_value_left
            y: 22
            width: overlay.tip_value_width
            height: overlay.tip_value_height
            text: overlay.tip_value
            textFormat: Text.PlainText
            color: OverlayPalette.text_dark
            font.family: OverlayPalette.font_family
            font.pixelSize: 13
            font.weight: Font.DemiBold
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    // 23: the label editor lies over everything, the tip card included.
    Loader {
        objectName: "layer_23"
        active: overlay.editor_visible
        sourceComponent: LabelEditor {
            text: overlay.editor_text
            all_selected: overlay.editor_all_selected
            invalid: overlay.editor_invalid
            fixed_width: overlay.editor_width
            point_x: overlay.editor_x
            point_y: overlay.editor_y
            font_size: overlay.label_font_size
        }
    }
}
