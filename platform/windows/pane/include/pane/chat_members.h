// What the add-in's automation members `Chat`, `StopChat`, `ChatLog`, `Attach`, `OpenChat` and
// `ChatHistory` do with the pane: they drive its chat as a user would (type and send, stop,
// attach a file, open a saved chat) and read back what it shows. They stay in-process: an
// outside program reaches them through the add-in's automation object only.
//
// The chat log is one line per row, joined by an empty line:
//
//   idle
//
//   > What is on slide 1?
//
//   [tool] Looked at slide 1
//
//   Slide 1 holds the title "Quarterly review".
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <desktop/win32.h>

#include "pane_ui/pane_state.hpp"

namespace corvella::windows {

// The first line "busy" or "idle" from the pane's busy flag ("busy" too while the chat of a pane
// built anew is still being read for it), then each message row of the pane's chat view as
// `chat_row_text` writes it.
std::vector<std::string> chat_log_lines(pane_ui::PaneState& state);
// The lines joined by two line feeds.
std::string chat_log_text(pane_ui::PaneState& state);

// The pane's send action with `text` (as if typed and sent), or its stop action without one.
void pane_chat_send_or_stop(pane_ui::PaneState& state, std::optional<std::string_view> text);

// What a chat member does, on the UI thread. E_FAIL without the pane window or while its state
// is in use.
enum class ChatMemberAction { send, stop, read };
std::expected<std::string, HRESULT> chat_member(ChatMemberAction action,
                                                std::string_view text = {});
std::expected<void, HRESULT> attach_member(std::string_view path);
// The chat log of the opened chat, or "error: {}" with why it couldn't be opened.
std::expected<std::string, HRESULT> open_chat_member(std::string_view chat_id);
// "{id} | {group} | {title} | {detail}" a saved chat of every deck matching `search`, joined by
// line feeds; "(none)" without one, or while the chat session is borrowed.
std::string chat_history_member(std::string_view search);

}  // namespace corvella::windows
