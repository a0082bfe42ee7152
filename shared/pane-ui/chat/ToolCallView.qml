// One tool line or thinking line of the chat: a 26 px header (the tool's icon, a one-line title,
// and a chevron when there is something to open) and, while the row says it is expanded, the
// details under it: a thinking line's text beside a thin bar, or a tool's "Input" and "Output"
// ("Error" when it failed) in code blocks. A running tool cannot be opened and its title pulses.
// The line never writes its row: a click on the header raises `header_clicked`, which the chat
// row hands on with its index, and the program writes the row back with `expanded` flipped.
import QtQuick
import Corvella.Pane

Item {
    id: line

    property var row: null
    property real row_width: 0

    signal header_clicked()

    readonly property bool thinking: row ? row.thinking : false
    readonly property bool running: row ? row.state === 0 : false
    readonly property bool failed: row ? row.state === 2 : false
    readonly property string detail: row ? row.detail : ""
    readonly property string input: row ? row.input : ""
    // A thinking line opens once it has text, also while it runs; a tool line once it finished.
    readonly property bool has_details: thinking ? detail !== "" : (row !== null && !running)
    readonly property bool open: row !== null && row.expanded && has_details
    readonly property bool hovered: touch.containsMouse
    readonly property real title_height: Math.ceil(title.implicitHeight)
    readonly property real details_width: Math.max(row_width - 50, 0)
    readonly property real thought_height: thought.item ? thought.item.text_height : 0
    readonly property real body_height: tool_details.item ? tool_details.item.column_height : 0
    readonly property real view_height: !open ? 28 : (thinking ? thought_height : body_height) + 34
    // Read only while the line runs: a binding that reads the clock keeps the window drawing
    // frames, and a finished line must leave an idle pane without a frame timer.
    readonly property real title_opacity:
        running ? 0.45 + 0.55 * Math.abs(Math.sin(AnimationClock.ms * 0.18 * Math.PI / 180)) : 1
    readonly property string icon_name: {
        if (thinking)
            return "bulb";
        if (failed)
            return "alert";
        switch (row ? row.icon : 0) {
        case 1: return "pencil";
        case 2: return "slide-add";
        case 3: return "shield-check";
        case 4: return "globe-search";
        case 5: return "globe";
        default: return "eye";
        }
    }

    width: row_width
    height: view_height

    Rectangle {
        id: header
        objectName: "tool_header"
        x: 12
        y: 1
        width: Math.max(line.row_width - 24, 0)
        height: 26
        radius: 4
        color: line.hovered && line.has_details ? "#F0F0F0" : "transparent"
        // A stop of the keyboard's Tab while there is something to open: Return, Enter and Space
        // open or close the line as a click does.
        activeFocusOnTab: line.has_details
        Keys.onPressed: event => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                    || event.key === Qt.Key_Space) {
                event.accepted = true;
                line.header_clicked();
            }
        }
        FocusRing {
            radius: 4
        }

        Image {
            objectName: "tool_icon"
            x: 4
            y: 5
            width: 16
            height: 16
            sourceSize: Qt.size(16, 16)
            source: "image://icon/chat/tool-" + line.icon_name
                    + (line.failed ? "?tint=C50F1F" : "?tint=616161")
            Accessible.role: Accessible.Graphic
        }

        Item {
            objectName: "tool_title_group"
            x: 26
            y: (26 - line.title_height) / 2
            width: Math.max(line.row_width - 72, 0)
            height: line.title_height
            opacity: line.title_opacity

            Text {
                id: title
                objectName: "tool_title"
                width: parent.width
                height: line.title_height
                // Isolated: a title's own direction controls never turn the line round.
                text: line.row ? ChatRecords.isolated(line.row.text) : ""
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: line.failed ? "#C50F1F"
                     : line.hovered && line.has_details ? "#242424" : "#616161"
                verticalAlignment: Text.AlignVCenter
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideRight
                maximumLineCount: 1
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Image {
            objectName: "tool_chevron"
            visible: line.has_details
            x: line.row_width - 44
            y: 6
            width: 14
            height: 14
            sourceSize: Qt.size(14, 14)
            source: !line.has_details ? ""
                  : line.open ? "image://icon/chat/chevron-down?tint=767676"
                              : "image://icon/chat/chevron-right?tint=767676"
            Accessible.role: Accessible.Graphic
        }

        MouseArea {
            id: touch
            objectName: "tool_touch"
            width: header.width
            height: 26
            enabled: line.has_details
            hoverEnabled: true
            cursorShape: line.has_details ? Qt.PointingHandCursor : Qt.ArrowCursor
            Accessible.ignored: true
            onClicked: line.header_clicked()
        }
    }

    // The details are made when the line opens: a closed line lays out none of its text.
    Loader {
        id: thought
        active: line.open && line.thinking
        sourceComponent: Item {
            readonly property real text_height: Math.ceil(thought_text.implicitHeight)

            Rectangle {
                objectName: "thinking_bar"
                x: 24
                y: 31
                width: 1
                height: parent.text_height
                color: "#D1D1D1"
            }
            Text {
                id: thought_text
                objectName: "thinking_text"
                x: 38
                y: 31
                width: line.details_width
                height: parent.text_height
                text: line.detail
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: "#616161"
                wrapMode: Text.WordWrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    Loader {
        id: tool_details
        active: line.open && !line.thinking
        sourceComponent: Item {
            objectName: "tool_details"
            readonly property bool has_input: line.input !== ""
            readonly property real column_height:
                (has_input ? input_box.block_height + 6 : 0) + output_box.block_height

            x: 38
            y: 31
            width: line.details_width
            height: column_height

            CodeBlock {
                id: input_box
                objectName: "tool_input"
                visible: parent.has_input
                width: parent.width
                caption: "Input"
                code: parent.has_input ? line.input : ""
            }
            CodeBlock {
                id: output_box
                objectName: "tool_output"
                y: parent.has_input ? input_box.block_height + 6 : 0
                width: parent.width
                caption: line.failed ? "Error" : "Output"
                code: line.detail !== "" ? line.detail : "(nothing)"
                shows_error: line.failed
            }
        }
    }
}
