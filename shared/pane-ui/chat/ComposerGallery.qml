// The composer box in its states, for pictures and snapshots (`hostsim_app --ui-shot
// composer.png --ui ComposerGallery --scale 1.5`): empty, focused with two lines, three chips
// (normal, busy, failed), four attached files with one that cannot go, and the add menu open
// over it with a heading, a separator, a checked entry, a sub-list entry and a disabled one.
import QtQuick
import Corvella.Pane

Rectangle {
    id: gallery

    function run(n) {
        return "\u00A0".repeat(n);
    }
    width: 400
    height: 800
    color: "#FAFAFA"

    Column {
        x: 0
        y: 12
        spacing: 16

        ComposerInput {
            x: 12
            input_width: 376
            model_label: "Claude Sonnet 4.5"
            chip_rows: null
        }

        ComposerInput {
            id: focused
            x: 12
            input_width: 376
            model_label: "Claude Sonnet 4.5"
            chip_rows: null
            Component.onCompleted: {
                focused.write_text("Make the title shorter\nand the subtitle bolder", 46);
                focused.input.forceActiveFocus();
            }
        }

        ComposerInput {
            id: chipped
            x: 12
            input_width: 376
            model_label: "GPT-5"
            // "Use " (4 bytes), a run of 16 (32 bytes), " with " (6), a run of 27 (54), " and "
            // (5), a run of 27.
            chip_rows: ChatRecords.chip_rows([
                {icon: "chat/sparkle", label: "pptx", hint: "Slides", span: 16, position: 4},
                {icon: "chat/file-document", label: "Report.docx", hint: "Downloading Report.docx…",
                 span: 27, position: 42, state: 1},
                {icon: "chat/file-sheet", label: "Budget.xlsx", hint: "offline", span: 27,
                 position: 101, state: 2}])
            Component.onCompleted: chipped.write_text("Use " + gallery.run(16) + " with "
                                                      + gallery.run(27) + " and "
                                                      + gallery.run(27), 0)
        }

        ComposerInput {
            x: 12
            input_width: 376
            model_label: "GPT-5"
            chip_rows: null
            card_option: 1
            attachments: ChatRecords.file_rows([
                {name: "Quarterly review", extension: ".pptx", details: "2.1 MB", kind: 4},
                {name: "Budget", extension: ".xlsx", details: "48 KB", kind: 3},
                {name: "Notes", extension: ".pdf", details: "1.2 MB", kind: 1},
                {name: "Recording", extension: ".mov", details: "Can't attach this kind of file",
                 rejected: true}])
        }

        Item {
            width: 400
            height: menu.card_height - 4 + 66

            ComposerInput {
                x: 12
                y: menu.card_height - 4
                input_width: 376
                model_label: "GPT-5"
                chip_rows: null
            }
            ComposerMenuPopup {
                id: menu
                view_width: 400
                area_height: menu.rows_height - 4
                area_top: 4
                rows: ChatRecords.menu_items([
                    {label: "Add", kind: 1},
                    {label: "Attach files", icon: "chat/file-plain", enabled: true},
                    {label: "Skills", icon: "chat/sparkle", enabled: true, has_submenu: true},
                    {label: "Web search", icon: "chat/tool-globe", enabled: true, checked: true},
                    {kind: 2},
                    {label: "Compress conversation", detail: "while an answer runs",
                     icon: "chat/tool-pencil"}])
            }
        }
    }
}
