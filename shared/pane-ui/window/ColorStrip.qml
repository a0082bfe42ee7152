// The Format page's content as far as the window needs it: the openers of the window's popovers
// and dialogs. Each opener writes its window position and an anchor size of 32 into its global
// and then opens it.
import QtQuick
import Corvella.Pane

Item {
    id: strip
    objectName: "color_strip"

    property int selected_count: 0
    property bool chart_selected: false
    // The openers under the heading, and the note for a chart under them while one is selected.
    readonly property real preferred_height: openers.length * 36 + 24
                                             + (chart_note.item ? chart_note.item.height + 8 : 0)
    readonly property var openers: [
        { text: "Fill color", kind: "palette", value: 0 },
        { text: "Outline color", kind: "palette", value: 1 },
        { text: "Text color", kind: "palette", value: 2 },
        { text: "Align", kind: "menu", value: 0 },
        { text: "Align in matrix", kind: "dialog", value: 1 },
        { text: "Slice or multiply", kind: "dialog", value: 2 },
        { text: "Arrange in a circle", kind: "dialog", value: 3 },
        { text: "Text margins", kind: "dialog", value: 4 },
        { text: "Process chain", kind: "dialog", value: 5 },
        { text: "Color strip", kind: "strip", value: 0 }
    ]
    // What the list opener hands the tool menu until the slide tools panel has its own split
    // tools: three alignments and, after a separator, a distribution.
    property var align_entries: ToolRecords.tool_menu_entries([
        { icon: "tools/align-left", command: "cvAlignLeft", label: "Align left" },
        { icon: "tools/align-center", command: "cvAlignCenter", label: "Align center" },
        { icon: "tools/align-right", command: "cvAlignRight", label: "Align right" },
        { icon: "tools/distribute-horizontal", command: "cvDistributeH",
          label: "Distribute horizontally", separator_before: true }
    ])
    // The entries the list opener hands the menu.
    property var menu_entries: align_entries

    function open(opener, item) {
        const at = item.mapToItem(null, 0, 0);
        if (opener.kind === "palette") {
            ColorPopoverState.target = opener.value;
            ColorPopoverState.anchor_x = at.x;
            ColorPopoverState.anchor_y = at.y;
            ColorPopoverState.anchor_size = 32;
            ColorPopoverState.open = true;
        } else if (opener.kind === "menu") {
            ToolMenuState.rows = menu_entries;
            ToolMenuState.anchor_x = at.x;
            ToolMenuState.anchor_y = at.y;
            ToolMenuState.anchor_size = 32;
            ToolMenuState.open = true;
        } else if (opener.kind === "dialog") {
            ToolDialogState.anchor_x = at.x;
            ToolDialogState.anchor_y = at.y;
            ToolDialogState.anchor_size = 32;
            ToolDialogState.open_dialog = opener.value;
        } else {
            ColorTools.strip_shown = !ColorTools.strip_shown;
            ColorTools.strip_shown_changed(ColorTools.strip_shown);
        }
    }

    width: 376
    height: preferred_height

    Text {
        textFormat: Text.PlainText
        x: 12
        y: 8
        text: "Align · Arrange · Size · Color · Text · Shape"
        font.family: "Segoe UI"
        font.pixelSize: 11
        color: "#616161"
    }

    Repeater {
        model: strip.openers
        Rectangle {
            id: opener
            required property int index
            required property var modelData
            objectName: "opener_" + index
            x: 12
            y: 28 + index * 36
            width: 200
            height: 32
            radius: 4
            color: touch.containsMouse ? "#F0F0F0" : "#FFFFFF"
            border.width: 1
            border.color: "#D1D1D1"
            Text {
                textFormat: Text.PlainText
                x: 10
                height: 32
                text: opener.modelData.text
                font.family: "Segoe UI"
                font.pixelSize: 12
                color: "#242424"
                verticalAlignment: Text.AlignVCenter
            }
            HintAnchor {
                id: touch
                anchors.fill: parent
                hint_text: opener.modelData.kind === "strip"
                           ? (ColorTools.strip_shown ? "Hide the color strip"
                                                     : "Show the color strip beside the pane")
                           : opener.modelData.text
                onClicked: strip.open(opener.modelData, opener)
            }
        }
    }
    Loader {
        id: chart_note
        objectName: "chart_note"
        active: strip.chart_selected
        x: 12
        y: 24 + strip.openers.length * 36 + 8
        width: Math.max(strip.width - 24, 0)
        sourceComponent: Text {
            textFormat: Text.PlainText
            width: chart_note.width
            text: "Not for charts: a chart's colors and text are set from its toolbar"
            font.family: "Segoe UI"
            font.pixelSize: 11
            color: "#616161"
            wrapMode: Text.WordWrap
        }
    }
}
