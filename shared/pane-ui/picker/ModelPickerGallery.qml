// The model picker over a white pane, for pictures a person checks and for snapshot tests: the rail
// with Favourites and four harnesses (OpenRouter chosen), the header with its status line and
// gear, two group headings, a favourite, the model in use, a highlighted row, a model that takes
// images, the note that a choice starts a new chat, and under the picker the notice of an empty
// list (`hostsim_app --ui-shot picker.png --ui ModelPickerGallery --scale 1.5`).
import QtQuick
import Corvella.Pane

Rectangle {
    id: gallery

    color: "#FFFFFF"

    ListModel {
        id: harnesses
        ListElement { icon: "pane/chats"; name: "Corvella"; own_colours: false }
        ListElement { icon: "pane/person"; name: "OpenRouter"; own_colours: false }
        ListElement { icon: "picker/gear"; name: "Claude Code"; own_colours: false }
        ListElement { icon: "picker/search"; name: "Codex"; own_colours: false }
    }
    ListModel {
        id: rows
        ListElement { title: "Anthropic"; detail: ""; kind: 1; current: false; favourite: false; accepts_images: false }
        ListElement { title: "Claude Sonnet"; detail: "Anthropic · 1M · $3/M"; kind: 0; current: true; favourite: true; accepts_images: true }
        ListElement { title: "Claude Haiku"; detail: "Anthropic · 200K · $1/M"; kind: 0; current: false; favourite: false; accepts_images: false }
        ListElement { title: "Google"; detail: ""; kind: 1; current: false; favourite: false; accepts_images: false }
        ListElement { title: "Gemini Flash"; detail: "Google · 1M · $0.30/M"; kind: 0; current: false; favourite: false; accepts_images: true }
        ListElement { title: "Use “google/gemma”"; detail: "OpenRouter model id"; kind: 2; current: false; favourite: false; accepts_images: false }
    }

    Component.onCompleted: {
        ModelPickerState.agent_choices = harnesses;
        ModelPickerState.model_rows = rows;
        ModelPickerState.selected_agent = 2;
        ModelPickerState.selected_model_row = 2;
        ModelPickerState.tab_title = "OpenRouter";
        ModelPickerState.tab_status_text = "Models from OpenRouter, with your key.";
        ModelPickerState.list_empty_text = "No models match “gpt-9”.";
        ModelPickerState.new_chat_notice =
            "This chat is on Claude Code: choosing another provider's model starts a new chat.";
    }

    ModelPicker {
        id: picker
        objectName: "gallery_picker"
        x: 12
        y: 12
        width: gallery.width - 24
        height: Math.min(gallery.height - 150, 420)
    }
    PopupCard {
        objectName: "empty_card"
        x: 12
        y: picker.y + picker.height + 20
        width: gallery.width - 24
        height: 40
        EmptyListNotice {
            content_width: gallery.width - 24
        }
    }
}
