// The chat view of a new chat while the chosen provider has no key: the key notice in the header
// and the empty state with its suggestions, for pictures a person checks and snapshot tests
// (`hostsim_app --ui-shot chat-empty.png --ui ChatViewGallery --scale 1.5`).
import QtQuick
import Corvella.Pane

TaskPaneRoot {
    id: gallery

    chat_messages: ChatRecords.rows([])

    ChatView {
        id: view
        objectName: "chat_view"
        host: gallery
        width: gallery.width
        height: gallery.height
    }

    Component.onCompleted: {
        ModelPickerState.chat_key_missing = true;
        gallery.set_places(view.places);
    }
}
