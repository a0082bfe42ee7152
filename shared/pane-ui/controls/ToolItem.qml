// One entry of the chart tools bar, 30 high. The record's `kind` chooses what it is: 1 a flat
// button, 2 a button that opens a menu (with a chevron), 3 a colour button, 4 a number stepper,
// 5 a dropdown field, 6 a filled teal button, 7 a divider, 8 a heading. Each kind's parts exist
// only while their condition holds. The entry keeps no state: the program writes new records.
import QtQuick
import Corvella.Pane

Rectangle {
    id: tool_item

    property toolItemData item
    // True while this entry's menu is open (the window's open-menu state).
    property bool menu_open: false
    readonly property int kind: item.kind
    readonly property bool hovered: anchor.has_hover
    readonly property bool pressed: anchor.pressed
    // The entry's position in window coordinates, for the window's entry-clicked callback.
    readonly property point window_position: {
        void (x + y);
        const p = tool_item.mapToItem(null, 0, 0);
        return Qt.point(p.x, p.y);
    }

    signal clicked()
    signal step(bool up)

    width: kind === 7 ? 9
         : kind === 4 ? 84
         : kind === 5 ? 116
         : kind === 6 ? Math.ceil(button_label.implicitWidth) + 24
         : kind === 8 ? Math.ceil(heading.implicitWidth) + 14
         : content.preferred_width
    height: 30
    radius: 4
    border.width: 0
    color: kind > 3 || !item.enabled ? "transparent"
         : anchor.pressed || menu_open ? "#E0E0E0"
         : item.checked ? "#E8F3F2"
         : anchor.has_hover ? "#F0F0F0" : "transparent"
    BoxCell.min_width: width
    BoxCell.preferred_width: width
    BoxCell.max_width: width
    BoxCell.horizontal_stretch: 0
    BoxCell.min_height: 30
    BoxCell.preferred_height: 30
    BoxCell.max_height: 30

    Loader {
        active: tool_item.kind === 7
        sourceComponent: Rectangle {
            objectName: "divider"
            x: (tool_item.width - 1) / 2
            y: 5
            width: 1
            height: 20
            color: "#E0E0E0"
        }
    }

    Text {
        id: heading
        objectName: "heading"
        textFormat: Text.PlainText
        visible: tool_item.kind === 8
        x: 6
        y: (30 - height) / 2
        text: tool_item.kind === 8 ? tool_item.item.text : ""
        font.family: "Segoe UI"
        font.pixelSize: 12
        font.weight: 600
        color: "#242424"
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Loader {
        active: tool_item.kind === 6
        sourceComponent: Rectangle {
            objectName: "button_face"
            width: tool_item.width
            height: 30
            radius: 4
            color: anchor.pressed ? "#08443F" : anchor.has_hover ? "#0B5753" : "#0F6B66"
        }
    }

    Text {
        id: button_label
        objectName: "button_label"
        textFormat: Text.PlainText
        visible: tool_item.kind === 6
        x: (tool_item.width - width) / 2
        y: (30 - height) / 2
        text: tool_item.kind === 6 ? tool_item.item.text : ""
        font.family: "Segoe UI"
        font.pixelSize: 13
        font.weight: 600
        color: "#FFFFFF"
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Item {
        id: content_group
        objectName: "content_group"
        // Kinds from 9 up draw nothing, yet their width is the content row's: the row must keep
        // its cells there, so it is only made transparent.
        visible: tool_item.kind <= 3 || tool_item.kind >= 9
        opacity: tool_item.kind <= 3 ? 1 : 0
        width: tool_item.width
        height: 30

        BoxRow {
            id: content
            width: tool_item.width
            height: 30
            padding_left: 5
            padding_right: tool_item.kind === 2 ? 6 : 5
            spacing: 4

            Loader {
                id: icon_cell
                active: tool_item.item.has_icon
                visible: active
                BoxCell.min_width: 20
                BoxCell.preferred_width: 20
                BoxCell.max_width: 20
                BoxCell.horizontal_stretch: 0
                BoxCell.min_height: 20
                BoxCell.preferred_height: 20
                sourceComponent: Item {
                    objectName: "icon_cell"

                    Item {
                        objectName: "icon_layer"
                        y: 5
                        width: 20
                        height: 20
                        opacity: tool_item.item.enabled ? 1.0 : 0.35

                        Image {
                            width: 20
                            height: 20
                            sourceSize.width: 20
                            sourceSize.height: 20
                            source: tool_item.item.icon !== "" ? "image://icon/" + tool_item.item.icon : ""
                            Accessible.role: Accessible.Graphic
                        }
                    }
                }
            }

            Loader {
                id: label
                active: tool_item.item.text !== "" && tool_item.kind !== 3
                visible: active
                BoxCell.min_width: item ? Math.ceil(item.implicitWidth) : 0
                BoxCell.preferred_width: item ? Math.ceil(item.implicitWidth) : 0
                BoxCell.min_height: item ? item.implicitHeight : 0
                BoxCell.preferred_height: item ? item.implicitHeight : 0
                BoxCell.horizontal_stretch: 0
                sourceComponent: Text {
                    objectName: "label"
                    textFormat: Text.PlainText
                    text: tool_item.item.text
                    font.family: "Segoe UI"
                    font.pixelSize: 12
                    verticalAlignment: Text.AlignVCenter
                    color: !tool_item.item.enabled ? "#767676"
                         : tool_item.item.checked ? "#0F6B66" : "#242424"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            Loader {
                id: glyph
                active: tool_item.kind === 2
                visible: active
                BoxCell.min_width: 8
                BoxCell.preferred_width: 8
                BoxCell.max_width: 8
                BoxCell.horizontal_stretch: 1
                BoxCell.min_height: 5
                BoxCell.preferred_height: 5
                BoxCell.vertical_stretch: 1
                sourceComponent: ToolItemGlyph {
                    objectName: "glyph"
                }
            }
        }
    }

    Loader {
        active: tool_item.kind === 3
        sourceComponent: Rectangle {
            objectName: "colour_bar"
            x: 5
            y: 24
            width: 20
            height: 4
            radius: 1
            color: tool_item.item.color
            border.width: 1
            border.color: "#1F000000"  // black at alpha 0x1F
        }
    }

    Loader {
        active: tool_item.kind === 1 && tool_item.item.checked && tool_item.item.enabled
        sourceComponent: Rectangle {
            objectName: "underline"
            x: 7
            y: 28
            width: tool_item.width - 14
            height: 2
            radius: 1
            color: "#0F6B66"
        }
    }

    Loader {
        active: tool_item.kind === 5
        sourceComponent: ToolItemDropdown {
            objectName: "dropdown"
            tool: tool_item
        }
    }

    HintAnchor {
        id: anchor
        objectName: "anchor"
        x: 0
        y: 0
        width: tool_item.width
        height: 30
        enabled: tool_item.kind !== 4 && tool_item.kind !== 7 && tool_item.kind !== 8
        hint_text: tool_item.menu_open || tool_item.kind === 6 ? "" : tool_item.item.label
        hint_title: tool_item.item.detail
        onClicked: {
            if (tool_item.item.enabled)
                tool_item.clicked();
        }
    }

    Loader {
        active: tool_item.kind === 4
        sourceComponent: ToolItemStepper {
            objectName: "stepper"
            tool: tool_item
        }
    }
}
