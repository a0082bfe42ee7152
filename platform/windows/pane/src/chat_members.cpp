// The automation members' side of the pane's chat.
#include "pane/chat_members.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "agent/chat/session/folders.h"
#include "agent/chat/session/history.h"
#include "agent/chat/session/reset.h"
#include "agent/chat/tool_state.h"
#include "base/addin_log.h"
#include "pane/chat_commands.h"
#include "pane_ui/chat_view.hpp"
#include "pane_ui/composer.hpp"
#include "pane_ui/pane_command.hpp"
#include "pane_ui/pane_platform.h"
#include "pane_ui/pane_wnd_proc.hpp"
#include "pane_ui_calls.h"

namespace corvella::windows {
namespace {

// The pane window of this thread and its state, while the window exists.
struct MemberPane {
  HWND window = nullptr;
  pane_ui::PaneState* state = nullptr;
};

// Gives nothing unless the handle still names a live window and its user data holds a state
// pointer, so callers may use both fields without further tests. IsWindow comes first because a
// stored handle can outlast its window.
std::optional<MemberPane> member_pane() {
  HWND window = pane_ui::pane_thread_values().pane_window;
  if (window == nullptr || !IsWindow(window)) return std::nullopt;
  auto* state = reinterpret_cast<pane_ui::PaneState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (state == nullptr) return std::nullopt;
  return MemberPane{window, state};
}

// After a member changed the pane: a frame, and a wake-up so that the commands it queued drain.
void redraw_pane(const MemberPane& pane) {
  pane_ui::request_pane_frame(*pane.state, pane.window);
  pane_ui::wake_pane();
}

}  // namespace

// The first entry is always the state word, so an empty chat still gives one entry and a chat with
// two rows gives three. A stored chat that is still being read counts as busy too.
std::vector<std::string> chat_log_lines(pane_ui::PaneState& state) {
  pane_ui::ChatView& chat = pane_ui::pane_chat(state);
  std::vector<std::string> lines{chat.busy() || current_chat_being_read() ? "busy" : "idle"};
  for (const pane_ui::ChatMessageRow& row : chat.messages().rows())
    lines.push_back(pane_ui::chat_row_text(row));
  return lines;
}

// An idle chat with the rows A and B reads as idle, A and B with a blank line between each.
std::string chat_log_text(pane_ui::PaneState& state) {
  return fmt::format("{}", fmt::join(chat_log_lines(state), "\n\n"));
}

// Only a missing text means stop; an empty string still goes the way of a message. The stop is
// just queued here, so it takes effect once the queue drains.
void pane_chat_send_or_stop(pane_ui::PaneState& state, std::optional<std::string_view> text) {
  if (!text) {
    state.queue->push(pane_ui::command::StopAnswer{});
    return;
  }
  if (!state.composer) return;
  // send_message is given no text, so the message has to pass through the composer, where it
  // replaces whatever draft was there. The caret goes to the end, counted in bytes of the string.
  state.composer->text = std::string(*text);
  state.composer->caret = state.composer->text.size();
  pane_ui::send_message(state);
}

// An action other than send or stop changes nothing and just reads the log. After a stop the log
// can still begin with busy, as it is taken before the queued command has run.
std::expected<std::string, HRESULT> chat_member(ChatMemberAction action, std::string_view text) {
  std::optional<MemberPane> pane = member_pane();
  if (!pane) return std::unexpected(E_FAIL);
  std::string log;
  {
    // The braces end this change before redraw_pane asks for a frame. The guard can fail to take
    // the state, and it has to be tested before the state is touched.
    pane_ui::PaneStateChange change(*pane->state);
    if (!change) return std::unexpected(E_FAIL);
    pane_ui::update_toolkit();
    if (action == ChatMemberAction::send) pane_chat_send_or_stop(*pane->state, text);
    if (action == ChatMemberAction::stop) pane_chat_send_or_stop(*pane->state, std::nullopt);
    log = chat_log_text(*pane->state);
  }
  redraw_pane(*pane);
  return log;
}

// The path is logged before the pane is looked up, so a refused call leaves a trace as well.
// Success says only that the path was handed to add_attachments.
std::expected<void, HRESULT> attach_member(std::string_view path) {
  write_addin_log(fmt::format("Attach {}", path));
  std::optional<MemberPane> pane = member_pane();
  if (!pane) return std::unexpected(E_FAIL);
  {
    pane_ui::PaneStateChange change(*pane->state);
    if (!change) return std::unexpected(E_FAIL);
    pane_ui::update_toolkit();
    add_attachments(*pane->state, {std::string(path)});
  }
  redraw_pane(*pane);
  return {};
}

std::expected<std::string, HRESULT> open_chat_member(std::string_view chat_id) {
  write_addin_log(fmt::format("OpenChat {}", chat_id));
  std::optional<MemberPane> pane = member_pane();
  if (!pane) return std::unexpected(E_FAIL);
  // Refused up front, before the pending read is forgotten and the chat is opened, since the guard
  // below is tested only after both.
  if (pane->state->in_use != 0) return std::unexpected(E_FAIL);
  forget_chat_being_read();
  auto opened = agent::open_chat(chat_id);
  std::string answer;
  {
    pane_ui::PaneStateChange change(*pane->state);
    if (!change) return std::unexpected(E_FAIL);
    // A chat that can't be opened is reported as ordinary text, not as a failed HRESULT, and the
    // messages on show stay as they are.
    if (!opened) {
      answer = fmt::format("error: {}", opened.error());
    } else {
      pane_ui::rebuild_chat_messages(pane_ui::pane_chat(*pane->state), std::move(opened->turns),
                                     opened->attachments_folder);
      answer = chat_log_text(*pane->state);
    }
  }
  redraw_pane(*pane);
  return answer;
}

std::string chat_history_member(std::string_view search) {
  // The rows live outside the borrow, so the session is given back before the text is put
  // together. With no session to borrow they stay empty, and the answer is the same (none) as for
  // a search without a match.
  std::vector<agent::HistoryRow> rows;
  if (std::optional<agent::ChatStateBorrow> session = agent::borrow_chat_session()) {
    auto read = agent::read_chat_history(session->state(), search, true);
    if (!read) return "error: " + unavailable_chats_text(read.error());
    rows = std::move(*read);
  }
  if (rows.empty()) return "(none)";
  std::vector<std::string> lines;
  for (const agent::HistoryRow& row : rows)
    lines.push_back(fmt::format("{} | {} | {} | {}", row.id, row.group, row.title, row.subtitle));
  return fmt::format("{}", fmt::join(lines, "\n"));
}

}  // namespace corvella::windows
