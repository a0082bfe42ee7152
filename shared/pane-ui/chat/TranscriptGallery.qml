// The chat view holding a transcript of every kind of row, for pictures a person checks and for
// snapshot tests: the user's message, an answer, a finished tool line opened on its input and
// output, a closed one, a running one, a thinking line opened on its text, a failed turn's notice
// with "Retry", a limit notice with "Continue" and a summary still pending. A click on a line's
// header opens or closes it as the pane logic would
// (`hostsim_app --ui-shot transcript.png --ui TranscriptGallery --scale 1.5`).
import QtQuick
import Corvella.Pane

TaskPaneRoot {
    id: gallery

    chat_messages: ChatRecords.rows([
        {from_user: true, text: "Tidy up slide 2 and check it against the template."},
        {thinking: true, state: 1, expanded: true, text: "Thought for 3s",
         detail: "Slide 2 has a title that runs over two lines and a text box off the grid."},
        {tool_id: 1, icon: 1, state: 1, expanded: true, text: "Shortened the title of slide 2",
         input: "{\"slide\": 2, \"title\": \"Results\"}", detail: "Title set."},
        {tool_id: 2, icon: 3, state: 1, text: "Checked slide 2 against the template"},
        ChatRecords.answer("Done: the title is **one line** now and the text box sits on the "
                           + "grid."),
        {notice: true, icon: 0, state: 1, text: "The model did not answer.",
         detail: "The service closed the connection."},
        {notice: true, icon: 1, state: 2, text: "The turn reached its step limit."},
        {summary: true, state: 0, text: "Summarizing earlier messages…"},
        {tool_id: 3, icon: 4, state: 0, text: "Searching the web for the brand colours"}
    ])
    answer_running: true
    first_streaming_row: 8

    ChatView {
        id: view
        objectName: "chat_view"
        host: gallery
        width: gallery.width
        height: gallery.height
        onToggle_line: index => ChatRecords.toggle_line(gallery.chat_messages, index)
    }

    Component.onCompleted: gallery.set_places(view.places)
}
