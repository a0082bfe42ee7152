// The picker's key, sign-in, settings and effort parts over a white pane, each on a card as wide
// as a picker's main column and fed by its own stand-in state, for pictures a person checks and
// for snapshot tests: the key prompt empty and refused, the sign-in note signed out, the
// settings of OpenRouter (a key saved), Claude Code and OpenCode, and an effort row with "Med"
// chosen (`hostsim_app --ui-shot settings.png --ui ModelSettingsGallery --scale 1.5`).
import QtQuick
import Corvella.Pane

Rectangle {
    id: gallery

    readonly property real card_width: 316

    color: "#FFFFFF"

    component SampleState: QtObject {
        property bool key_field_shown: false
        property bool key_saved: false
        property string key_store_name: "Windows Credential Manager"
        property string picker_notice_text: ""
        property string service_status: ""
        property bool threshold_editable: true
        property string threshold_text: ""
        property string threshold_placeholder: "Near the model's window"
        property string threshold_help: ""
        property bool step_limit_shown: false
        property string step_limit_text: ""
        property string step_limit_hint: "16"
        property string step_limit_help: ""
        property var effort_choices: []
        property int selected_effort: 0
        property string effort_model_name: ""
        function save_api_key(text) {}
        function remove_api_key() {}
        function set_compaction_threshold(text) {}
        function set_step_limit(text) {}
        function sign_in() {}
        function choose_effort(index) {}
    }
    component Card: PopupCard {
        default property alias content: holder.data
        width: gallery.card_width
        height: holder.childrenRect.height + 16
        Item {
            id: holder
            y: 8
            width: gallery.card_width
        }
    }

    SampleState {
        id: empty_key
        key_field_shown: true
    }
    SampleState {
        id: refused_key
        key_field_shown: true
        picker_notice_text: "saving the key in Windows Credential Manager: the store is locked"
    }
    SampleState {
        id: sign_in_state
        service_status: "Sign in to use Corvella's models."
    }
    SampleState {
        id: openrouter
        key_field_shown: true
        key_saved: true
        threshold_text: "300K"
        threshold_help: "Once a chat reaches this many tokens, its older messages are summarized, so long chats cost less. Write it as 200K or 1M, then press Enter. It applies from the next message."
        step_limit_shown: true
        step_limit_help: "The agent stops an answer after this many steps (each a call of the model), so a runaway one can't spend for long; send \"continue\" to go on. Write a number, then press Enter. It applies from the next message."
    }
    SampleState {
        id: claude_code
        threshold_placeholder: "Claude Code's own choice"
        threshold_help: "Claude Code summarizes a chat's older messages as it nears this many tokens: from 100K to 1M. Write it as 300K, then press Enter. It applies from the next message."
        step_limit_shown: true
        step_limit_text: "40"
        step_limit_help: "Claude Code stops an answer after this many turns, so a runaway one can't go on forever; send \"continue\" to go on. Write a number, then press Enter. It applies from the next message."
        picker_notice_text: "Claude Code compresses at 100K to 1M tokens."
    }
    SampleState {
        id: opencode
        threshold_editable: false
        threshold_placeholder: ""
        threshold_help: "OpenCode summarizes a chat's older messages on its own as it nears the model's window."
    }
    SampleState {
        id: effort
        effort_choices: ["Auto", "Low", "Med", "High"]
        selected_effort: 2
        effort_model_name: "GPT-5"
    }

    Column {
        objectName: "left_cards"
        x: 12
        y: 12
        spacing: 12

        Card {
            KeyPrompt {
                objectName: "gallery_key_prompt"
                picker_state: empty_key
                width: gallery.card_width
                height: implicitHeight
            }
        }
        Card {
            KeyPrompt {
                objectName: "gallery_key_refused"
                picker_state: refused_key
                width: gallery.card_width
                height: implicitHeight
            }
        }
        Card {
            SignInNote {
                objectName: "gallery_sign_in"
                picker_state: sign_in_state
                signed_in: false
                width: gallery.card_width
                height: implicitHeight
            }
        }
        Card {
            EffortRow {
                objectName: "gallery_effort"
                picker_state: effort
                width: gallery.card_width
                height: implicitHeight
            }
        }
    }
    Column {
        objectName: "right_cards"
        x: 12 + gallery.card_width + 12
        y: 12
        spacing: 12

        Card {
            ProviderSettings {
                objectName: "gallery_openrouter"
                picker_state: openrouter
                width: gallery.card_width
                height: implicitHeight
            }
        }
        Card {
            ProviderSettings {
                objectName: "gallery_claude_code"
                picker_state: claude_code
                width: gallery.card_width
                height: implicitHeight
            }
        }
        Card {
            ProviderSettings {
                objectName: "gallery_opencode"
                picker_state: opencode
                width: gallery.card_width
                height: implicitHeight
            }
        }
    }
}
