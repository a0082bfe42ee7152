// Chat messages for pictures a person checks and for snapshot tests: a user message with text and
// four files, one with files only (one of them rejected), an answer with every block kind and
// inline style, an answer whose long code block scrolls, and a code box in its error look.
import QtQuick
import Corvella.Pane

Rectangle {
    id: gallery
    color: "#FFFFFF"

    readonly property var user_message: ChatRecords.row({
        from_user: true,
        text: "Can you turn these into one summary slide?",
        files: [
            {name: "Quarterly report", extension: ".pdf", details: "PDF · 1.2 MB", kind: 1, openable: true, path: "/files/Quarterly report.pdf"},
            {name: "Sales by region", extension: ".xlsx", details: "Spreadsheet · 88 KB", kind: 3, openable: true, path: "/files/Sales by region.xlsx"},
            {name: "Team photo", extension: ".png", details: "Picture · 640 KB", kind: 6, openable: true, has_preview: true, preview: "chat/sample-photo", path: "/files/Team photo.png"},
            {name: "Notes", extension: ".md", details: "Text · 2 KB", kind: 5, openable: true, path: "/files/Notes.md"}
        ]
    })
    readonly property var files_only: ChatRecords.row({
        from_user: true,
        files: [
            {name: "Roadmap", extension: ".pptx", details: "Presentation · 3.4 MB", kind: 4, openable: true, path: "/files/Roadmap.pptx"},
            {name: "Archive", extension: ".zip", details: "Can't attach this kind of file", kind: 0, rejected: true}
        ]
    })
    readonly property var answer: ChatRecords.answer(
        "## Summary slide\n\n"
        + "Revenue grew **12 %** with *steady* margins; the ~~old~~ target and `Q3` are in the "
        + "[report](https://example.com/report).\n\n"
        + "- North led the regions\n  - its new stores\n- South held flat\n\n"
        + "1. Title the slide\n2. Add the chart\n\n"
        + "> Keep it to one message.\n\n---\n\n"
        + "```python\nprint(\"summary\")\n```\n\n"
        + "| Region | Sales |\n|---|---|\n| North | 120 |\n| South | 95 |\n")
    readonly property var long_code: ChatRecords.answer(
        "```text\n" + Array.from({length: 24}, (_, i) => "line " + (i + 1) + " of the log").join("\n")
        + "\n```\n")

    Column {
        y: 4
        width: gallery.width

        ChatMessage {
            objectName: "gallery_user"
            row: gallery.user_message
            row_width: gallery.width
        }
        ChatMessage {
            objectName: "gallery_files_only"
            row: gallery.files_only
            row_width: gallery.width
        }
        ChatMessage {
            objectName: "gallery_answer"
            row: gallery.answer
            row_width: gallery.width
        }
        ChatMessage {
            objectName: "gallery_long_code"
            row: gallery.long_code
            row_width: gallery.width
        }
        CodeBlock {
            objectName: "gallery_error"
            x: 12
            width: gallery.width - 24
            caption: "Error"
            code: "The file could not be read."
            shows_error: true
        }
    }
}
