// Tool and thinking lines for pictures a person checks: a finished tool line opened on its input
// and output, a closed one, a running one, a failed one opened on its error, a thinking line
// opened on its text and one still thinking without text
// (`hostsim_app --ui-shot tools.png --ui ToolCallGallery --scale 1.5 --size 400x520`).
import QtQuick
import Corvella.Pane

Rectangle {
    id: gallery
    color: "#FFFFFF"

    readonly property var lines: [
        ChatRecords.row({tool_id: 1, icon: 1, state: 1, expanded: true,
                         text: "Edited the title of slide 2",
                         input: "{\"slide\": 2, \"title\": \"Quarterly results\"}",
                         detail: "Title set."}),
        ChatRecords.row({tool_id: 2, icon: 2, state: 1, text: "Added a slide after slide 2"}),
        ChatRecords.row({tool_id: 3, icon: 4, state: 0, text: "Searching the web for market figures"}),
        ChatRecords.row({tool_id: 4, icon: 3, state: 2, expanded: true,
                         text: "Checked the deck against the template",
                         detail: "The template could not be read."}),
        ChatRecords.row({thinking: true, state: 1, expanded: true, text: "Thought for 4s",
                         detail: "The user wants one summary slide, so the chart should go "
                                 + "beside the three key figures rather than on a slide of its own."}),
        ChatRecords.row({thinking: true, state: 0, text: "Thinking"}),
        ChatRecords.row({tool_id: 5, icon: 5, state: 1, text: "Opened https://example.com/report"}),
        ChatRecords.row({tool_id: 6, icon: 0, state: 1, text: "Looked at slide 3"})
    ]

    Column {
        y: 4
        width: gallery.width

        Repeater {
            model: gallery.lines
            ToolCallView {
                required property var modelData
                required property int index
                objectName: "gallery_tool_" + index
                row: modelData
                row_width: gallery.width
            }
        }
    }
}
