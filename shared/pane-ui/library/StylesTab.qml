// The Colors & Styles tab: the colour of each role, the corner radius, the shadow and the panels,
// each saying what "Automatic" gives on this template. It only shows the host's state and reports
// what the user does; the host links `corner_radius` both ways and answers the callbacks.
import QtQuick
import Corvella.Pane

Rectangle {
    id: tab

    property var color_roles: null
    property int open_row: -1
    property real corner_radius: 0
    property bool corners_automatic: false
    property string corners_template_text: ""
    property int shadow_choice: 0
    property string shadow_template_text: ""
    property int panels_choice: 0
    property string panels_template_text: ""
    readonly property int role_count: color_roles ? color_roles.count : 0
    readonly property real content_width: width - 32

    signal open_role_menu(int row, real y)
    signal corner_radius_changed(real value)
    signal use_template_corners()
    signal shadow_picked(int index)
    signal panels_picked(int index)

    // The hint for a setting that follows the template.
    function automatic_choice_text(template_text) {
        return template_text !== "" ? "Automatic is " + template_text + ", from the template."
                                    : "Automatic follows the template.";
    }

    width: 500
    color: "#FFFFFF"

    // The corner value the change tracker saw last; the starting value raises nothing.
    property real seen_corner_radius: NaN
    Component.onCompleted: seen_corner_radius = corner_radius
    onCorner_radiusChanged: Qt.callLater(settle_corner)
    function settle_corner() {
        if (isNaN(seen_corner_radius) || corner_radius === seen_corner_radius)
            return;
        seen_corner_radius = corner_radius;
        corner_radius_changed(corner_radius);
    }

    component Header: Item {
        id: header
        property string title: ""
        property string note: ""
        width: tab.content_width
        height: Math.max(title_text.implicitHeight, note_text.implicitHeight)
        readonly property real title_width: Math.ceil(title_text.implicitWidth)
        readonly property real note_natural: Math.ceil(note_text.implicitWidth)
        // Spare width is shared equally between the two cells; the note may shrink to "…".
        readonly property real spare: width - 8 - title_width - note_natural
        Text {
            id: title_text
            objectName: "section_title"
            textFormat: Text.PlainText
            width: header.title_width + Math.max(header.spare, 0) / 2
            height: header.height
            text: header.title
            font.family: "Segoe UI"
            font.pixelSize: 12
            font.weight: 600
            color: "#242424"
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            id: note_text
            objectName: "section_note"
            textFormat: Text.PlainText
            x: title_text.width + 8
            width: Math.max(header.width - x, 0)
            height: header.height
            text: header.note
            font.family: "Segoe UI"
            font.pixelSize: 11
            color: "#767676"
            horizontalAlignment: Text.AlignRight
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: text === ""
        }
    }

    Column {
        id: sections
        width: tab.width
        spacing: 0

        Item {
            id: colors_section
            objectName: "colors_section"
            width: tab.width
            height: 14 + colors_header.height + 8 + role_box.height + 16
            Header {
                id: colors_header
                x: 16
                y: 14
                title: "Colors"
                note: "Theme colors and their shades"
            }
            Rectangle {
                id: role_box
                objectName: "role_box"
                x: 16
                y: colors_header.y + colors_header.height + 8
                width: tab.content_width
                height: 36 * tab.role_count + 2
                color: "transparent"
                border.width: 1
                border.color: "#D1D1D1"
                radius: 4
                clip: true
                Repeater {
                    model: tab.color_roles
                    ColorRoleRow {
                        required property var model
                        objectName: "role_row_" + index
                        x: 1
                        y: 36 * index + 1
                        width: tab.width - 34
                        row: model
                        row_count: tab.role_count
                        open_row: tab.open_row
                        onOpen_menu: (row, y) => tab.open_role_menu(row, y)
                    }
                }
            }
        }

        Item {
            id: corners_section
            objectName: "corners_section"
            width: tab.width
            height: 14 + corners_header.height + 8 + 26 + 8 + corners_hint.height + 16
            SectionDivider { tab_width: tab.width }
            Header {
                id: corners_header
                x: 16
                y: 14
                title: "Corners"
            }
            Item {
                id: corners_row
                x: 16
                y: corners_header.y + corners_header.height + 8
                width: tab.content_width
                height: 26
                NumberField {
                    id: corner_field
                    objectName: "corner_field"
                    minimum: 0
                    maximum: 48
                    increment: 1
                    onValueChanged: {
                        if (tab.corner_radius !== value)
                            tab.corner_radius = value;
                        if (!input_focused)
                            text = shown(value);
                    }
                    // Typed text stays as typed while the field has the focus.
                    onInput_focusedChanged: {
                        if (!input_focused)
                            text = shown(value);
                    }
                    Binding on value {
                        value: tab.corner_radius
                    }
                }
                Text {
                    id: unit
                    objectName: "corner_unit"
                    textFormat: Text.PlainText
                    x: corner_field.width + 8
                    height: 26
                    text: "pt"
                    font.family: "Segoe UI"
                    font.pixelSize: 12
                    color: "#616161"
                    verticalAlignment: Text.AlignVCenter
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Loader {
                    objectName: "corners_link_place"
                    active: !tab.corners_automatic
                    x: unit.x + Math.ceil(unit.implicitWidth) + 8
                    sourceComponent: TemplateCornersLink {
                        objectName: "template_corners_link"
                        height: 26
                        onClicked: tab.use_template_corners()
                    }
                }
            }
            HintText {
                id: corners_hint
                objectName: "corners_hint"
                x: 16
                y: corners_row.y + 26 + 8
                width: tab.content_width
                text: tab.corners_automatic ? tab.automatic_choice_text(tab.corners_template_text)
                                            : "0 is square; 4 to 8 is subtle."
            }
        }

        Item {
            id: shadow_section
            objectName: "shadow_section"
            width: tab.width
            height: 14 + shadow_header.height + 8 + shadow_choice_box.height + 8
                    + shadow_hint.height + 16
            SectionDivider { tab_width: tab.width }
            Header {
                id: shadow_header
                x: 16
                y: 14
                title: "Shadow"
            }
            SegmentedChoice {
                id: shadow_choice_box
                objectName: "shadow_choice"
                x: 16
                y: shadow_header.y + shadow_header.height + 8
                width: Math.max(Math.min(preferred_width, tab.content_width, max_width), min_width)
                options: ["Automatic", "None", "Small", "Medium", "Large"]
                selected: tab.shadow_choice
                // The click showed its segment; from now on the host's choice is shown again.
                onChosen: index => {
                    tab.shadow_picked(index);
                    selected = Qt.binding(() => tab.shadow_choice);
                }
            }
            HintText {
                id: shadow_hint
                objectName: "shadow_hint"
                x: 16
                y: shadow_choice_box.y + shadow_choice_box.height + 8
                width: tab.content_width
                text: tab.shadow_choice !== 0 ? "Under panels and figures."
                                              : tab.automatic_choice_text(tab.shadow_template_text)
            }
        }

        Item {
            id: panels_section
            objectName: "panels_section"
            width: tab.width
            height: 14 + panels_header.height + 8 + panels_choice_box.height + 8
                    + panels_hint.height + 16
            SectionDivider { tab_width: tab.width }
            Header {
                id: panels_header
                x: 16
                y: 14
                title: "Panels"
            }
            SegmentedChoice {
                id: panels_choice_box
                objectName: "panels_choice"
                x: 16
                y: panels_header.y + panels_header.height + 8
                width: Math.max(Math.min(preferred_width, tab.content_width, max_width), min_width)
                options: ["Automatic", "Outlines", "Filled"]
                selected: tab.panels_choice
                // The click showed its segment; from now on the host's choice is shown again.
                onChosen: index => {
                    tab.panels_picked(index);
                    selected = Qt.binding(() => tab.panels_choice);
                }
            }
            HintText {
                id: panels_hint
                objectName: "panels_hint"
                x: 16
                y: panels_choice_box.y + panels_choice_box.height + 8
                width: tab.content_width
                text: tab.panels_choice === 2 ? "A panel behind every item."
                      : tab.panels_choice === 1
                        ? "Hairlines and white space; a tinted panel only for the item that stands out."
                        : tab.automatic_choice_text(tab.panels_template_text)
            }
        }
    }
}
