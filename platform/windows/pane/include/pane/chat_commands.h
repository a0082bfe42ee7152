// The pane's chat commands: sending a message, sending the last one again, stopping the answer,
// compressing the conversation, a new conversation, and opening, listing, renaming and deleting
// saved chats. The chat itself (its session, turns, harness and store) is the chat session's
// (`agent/chat/session/`); this side fixes what the pane asks of it, in which order, what the
// pane shows afterwards and the texts of every refusal.
//
// The pane's chat host (`PaneChatHost`) is installed here too: the background sync of the pane
// window pumps the thread's chat session through it.
#pragma once

#include <string_view>
#include <vector>

#include <desktop/win32.h>

#include "agent/chat/session/history.h"
#include "pane_ui/pane_command.hpp"
#include "pane_ui/pane_state.hpp"
#include "pane_ui/records.hpp"

namespace corvella::windows {

inline constexpr std::string_view no_message_to_retry_text = "There is no message to send again.";
inline constexpr std::string_view compress_after_answer_text =
    "The conversation can be compressed once the answer ends.";
inline constexpr std::string_view chats_unchangeable_text = "Saved chats can't be changed.";
inline constexpr std::string_view chat_needs_name_text = "A chat needs a name.";

// Carries out a chat command; false (and nothing done) for any other command. `OpenChat` reads
// the saved chat on the chat store's thread and shows it with the pane's next sync.
bool run_chat_command(pane_ui::PaneState& state, HWND window, pane_ui::PaneCommand& command);

// Something else now decides what the chat view shows (a send, a new chat, a chat opened by the
// host's call): a saved chat still being read for the pane is not shown when its read ends.
void forget_chat_being_read();

// A pane window built anew over the thread's chat session shows the chat the session is in:
// its running turn at once (one message that goes on), then its stored turns above it once read
// on the chat store's thread, as the stored chat stands with the turn running. Nothing for a
// session never opened. A saved chat still being read for the window before is read for this one.
void bind_current_chat(pane_ui::PaneState& state);
// Whether the chat a pane built anew shows is still being read for it (its first, bounded read):
// until it is shown the pane holds only what runs, not yet the chat as stored.
bool current_chat_being_read();

// The add-in's end, once chats.db has taken what was on its way: the saved chats read for the
// pane and not yet shown are dropped with it, since what shows them is the add-in's code.
void drop_chats_read();

// The saved-chat list's rows for the history's rows: a row starts a group when it is the first
// or its group differs from the row above; its offset is the row heights and the headers of the
// groups started above it (its own header is not in it).
// The history's sentence for saved chats that can't be listed now, from why they can't: that
// reading them failed for that reason, and that they show once chats.db can be read.
std::string unavailable_chats_text(std::string_view why);

std::vector<pane_ui::SavedChat> saved_chat_rows(const std::vector<agent::HistoryRow>& rows,
                                                float group_header_height, float row_height);

// The chat list's view refreshed (listed again while the history is shown).
void pane_model_rebind(pane_ui::PaneState& state);

// The chat view of a new conversation: no rows, no remembered list position, not waiting, no
// row receiving an answer, scrolled to the end.
void reset_chat_view(pane_ui::PaneState& state);

// Installs the thread's chat session as the pane's chat host (`pump_chat_session` behind a
// borrow), or puts the scripted host back.
void install_pane_chat_host();
void remove_pane_chat_host();

}  // namespace corvella::windows
