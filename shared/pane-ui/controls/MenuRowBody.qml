// The visible body of one menu row, 30 high: check mark slot, icon slot, label and the optional
// trailing parts in one row layout, then the touch area, and over it the edit box or the stepper.
// Which parts exist follows the entry's flags; everything shown follows the properties.
import QtQuick
import QtQuick.Shapes
import Corvella.Pane

Rectangle {
    id: body

    property menuEntry entry
    property bool highlighted: false
    property bool open: false
    property bool inline_editing: false
    property int edit_request: 0
    property real row_width: 0

    readonly property bool edit_box_shown: inline_editing && entry.editable && entry.value_active
                                           && entry.has_value && !entry.has_stepper
    readonly property bool pressed: touch.pressed

    signal activated()
    signal hovered()
    signal text_edited(string text)
    signal stepped(bool up)

    width: row_width
    height: 30
    // The width the row's parts take unshortened: the label at its whole length.
    readonly property real natural_width: cells.implicitWidth
    radius: 4
    border.width: 0
    color: !entry.enabled ? "transparent"
                          : touch.pressed ? "#E0E0E0"
                                          : highlighted || open ? "#F0F0F0" : "transparent"

    BoxRow {
        id: cells
        x: 0
        y: 0
        width: body.row_width
        height: 30
        padding_left: 4
        padding_right: 8
        spacing: 8

        Item {
            objectName: "check_slot"
            height: 30
            BoxCell.min_width: 16
            BoxCell.preferred_width: 16
            BoxCell.max_width: 16
            Item {
                anchors.fill: parent
                visible: body.entry.current
                Shape {
                    objectName: "check_mark"
                    x: 3
                    y: (30 - 8) / 2
                    width: 10
                    height: 8
                    ShapePath {
                        fillColor: "transparent"
                        strokeColor: "#0F6B66"
                        strokeWidth: 1.6
                        capStyle: ShapePath.FlatCap
                        joinStyle: ShapePath.MiterJoin
                        miterLimit: 4
                        startX: 1
                        startY: 4
                        PathLine { x: 3.8; y: 6.8 }
                        PathLine { x: 9; y: 1 }
                    }
                }
            }
        }

        Item {
            objectName: "icon_slot"
            height: 30
            BoxCell.min_width: 20
            BoxCell.preferred_width: 20
            BoxCell.max_width: 20
            Loader {
                active: body.entry.has_icon
                sourceComponent: MenuRowIcon { entry: body.entry }
            }
            Loader {
                active: body.entry.has_swatch
                sourceComponent: MenuRowSwatch { entry: body.entry }
            }
        }

        Text {
            objectName: "label"
            textFormat: Text.PlainText
            height: 30
            text: body.entry.label
            font.family: body.entry.font_family !== "" ? body.entry.font_family : "Segoe UI"
            font.pixelSize: body.entry.font_family !== "" ? 13 : 12
            color: body.entry.enabled ? "#242424" : "#767676"
            verticalAlignment: Text.AlignVCenter
            horizontalAlignment: Text.AlignLeft
            elide: Text.ElideRight
            wrapMode: Text.NoWrap
            maximumLineCount: 1
            BoxCell.horizontal_stretch: 1
            Accessible.role: Accessible.StaticText
            Accessible.name: body.entry.label
        }

        Loader {
            objectName: "palette_cell"
            active: body.entry.palette_count > 0
            visible: active
            BoxCell.min_width: body.entry.palette_count * 10
            BoxCell.preferred_width: body.entry.palette_count * 10
            BoxCell.max_width: body.entry.palette_count * 10
            BoxCell.horizontal_stretch: 1
            sourceComponent: PaletteBar { entry: body.entry }
        }

        Loader {
            objectName: "spacer_cell"
            active: body.entry.has_stepper
            visible: active
            BoxCell.min_width: 108
            BoxCell.preferred_width: 0
            BoxCell.max_width: 108
            BoxCell.horizontal_stretch: 1
            sourceComponent: MenuRowSpacer {}
        }

        Loader {
            objectName: "value_field_cell"
            readonly property real field_width: body.entry.editable ? 96 : 64
            active: body.entry.has_value && !body.entry.has_stepper
            visible: active
            BoxCell.min_width: field_width
            BoxCell.preferred_width: field_width
            BoxCell.max_width: field_width
            sourceComponent: MenuRowValueField {
                entry: body.entry
                inline_editing: body.inline_editing
            }
        }

        Loader {
            objectName: "value_text_cell"
            active: body.entry.value_text !== "" && !body.entry.has_value
            visible: active
            BoxCell.min_width: Math.ceil(value_metrics.advanceWidth)
            BoxCell.preferred_width: Math.ceil(value_metrics.advanceWidth)
            sourceComponent: MenuRowValueText { entry: body.entry }
            TextMetrics {
                id: value_metrics
                text: body.entry.value_text
                font.pointSize: 11.5 * 72 / 96
            }
        }

        Loader {
            objectName: "arrow_cell"
            active: body.entry.has_arrow
            visible: active
            BoxCell.min_width: 6
            BoxCell.preferred_width: 6
            BoxCell.max_width: 6
            BoxCell.horizontal_stretch: 1
            sourceComponent: MenuRowArrow {}
        }
    }

    MouseArea {
        id: touch
        objectName: "touch"
        x: 0
        y: 0
        width: body.row_width
        height: 30
        enabled: body.entry.enabled
        hoverEnabled: true
        onClicked: body.activated()
        onPositionChanged: {
            if (pressed)
                body.hovered();
        }
        onContainsMouseChanged: {
            if (containsMouse)
                body.hovered();
        }
    }

    Loader {
        objectName: "edit_box"
        active: body.edit_box_shown
        sourceComponent: RowEditBox {
            entry: body.entry
            row_width: body.row_width
            edit_request: body.edit_request
            onText_edited: text => body.text_edited(text)
        }
    }

    Loader {
        objectName: "stepper"
        active: body.entry.has_stepper
        sourceComponent: StepperControl {
            entry: body.entry
            row_width: body.row_width
            onStepped: up => body.stepped(up)
        }
    }
}
