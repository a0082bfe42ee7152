// The pane's chat commands and the pane's chat host.
#include "pane/chat_commands.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "agent/chat/chat_store.h"
#include "agent/chat/session/folders.h"
#include "agent/chat/session/history.h"
#include "agent/chat/session/prepare_harness.h"
#include "agent/chat/session/reset.h"
#include "agent/chat/session/send.h"
#include "agent/chat/session/turn_runner.h"
#include "agent/chat/tool_state.h"
#include "agent/harness/gantry/agent_launch.h"
#include "base/addin_log.h"
#include "pane_ui/chat_view.hpp"
#include "pane_ui/global_types.hpp"
#include "pane_ui/globals.hpp"
#include "pane_ui/pane_globals.hpp"
#include "pane_ui/pane_wnd_proc.hpp"
#include "pane_ui/record_list_model.hpp"
#include "pane_ui/ui_window.h"

namespace corvella::windows {
namespace {

using namespace pane_ui::command;

// The two own-agent harnesses whose sessions live in the agent's folder.
constexpr std::string_view own_agent_harness_ids[] = {"corvella.gantry-agent",
                                                      "corvella.gantry-agent.openrouter"};

// What the user last asked of the chat view: each open, new chat, send, retry, and delete of the
// open chat or of the chat being opened counts one. A saved chat read on the store's thread is
// shown only while its open is still the last: a later action wins. UI thread only.
thread_local std::uint64_t chat_actions = 0;
// The chat whose open is the last action, while it is read; empty otherwise.
thread_local std::string chat_being_read;
// Messages sent while a chat picked from the drawer is read: they go to that chat once it is
// shown (their rows shown again under it), in the order sent. UI thread only.
struct SendAfterOpen {
  SendMessage command;
  std::optional<pane_ui::ChatMessageRow> row;
};
thread_local std::vector<SendAfterOpen> sends_after_open;

pane_ui::SharedGlobals* chat_globals(pane_ui::PaneState& state) {
  if (!state.surface.window) return nullptr;
  return &state.surface.window->globals();
}

// A notice row ends the request: the earlier notices lose their buttons, the row offers sign-in
// when asked to, and the view stops waiting.
void add_notice_row(pane_ui::PaneState& state, std::string_view text, bool sign_in = false) {
  pane_ui::PaneStateHold hold(state);
  if (!hold) return;
  pane_ui::ChatView& chat = pane_ui::pane_chat(state);
  pane_ui::clear_notice_actions(chat.messages());
  chat.messages().append(pane_ui::notice_row(text, "", sign_in ? 3 : 0, 0));
  chat.set_busy(false);
  chat.follow();
}

void add_notice_row(pane_ui::PaneState& state, const agent::ChatNotice& notice) {
  add_notice_row(state, notice.text, notice.kind == agent::ChatNotice::Kind::sign_in);
}

void pane_notice(pane_ui::PaneState& state, std::string_view text) {
  pane_ui::PaneStateHold hold(state);
  if (hold) pane_ui::show_pane_notice(state, QString::fromUtf8(text.data(), text.size()));
}

// The newest row that shows attachments gets the stored copies' paths: its last n entries in
// order, or, with fewer entries than copies, all of them the first copies.
void point_rows_at_copies(pane_ui::PaneState& state,
                          const std::vector<std::filesystem::path>& copies) {
  if (copies.empty()) return;
  pane_ui::PaneStateHold hold(state);
  if (!hold) return;
  pane_ui::ChatMessages& messages = pane_ui::pane_chat(state).messages();
  for (int index = static_cast<int>(messages.rows().size()) - 1; index >= 0; --index) {
    std::optional<pane_ui::ChatMessageRow> row = messages.row(index);
    if (!row || row->files.isEmpty()) continue;
    const auto entries = static_cast<std::size_t>(row->files.size());
    const std::size_t count = std::min(entries, copies.size());
    const std::size_t first = entries - count;
    for (std::size_t i = 0; i < count; ++i) {
      row->files[static_cast<qsizetype>(first + i)].path =
          QString::fromStdString(copies[i].string());
    }
    messages.set_row(index, std::move(*row));
    return;
  }
}

// A message the pane shows that didn't go to the agent: no turn of it will begin.
void message_not_sent(pane_ui::PaneState& state) {
  pane_ui::PaneStateHold hold(state);
  if (!hold) return;
  std::vector<int>& waiting = pane_ui::pane_chat(state).waiting_rows;
  if (!waiting.empty()) waiting.pop_back();
}

void send_message(pane_ui::PaneState& state, const SendMessage& command) {
  if (!chat_being_read.empty()) {
    // The chat picked is still read: the message goes to it, once it is shown.
    std::optional<pane_ui::ChatMessageRow> row;
    if (pane_ui::PaneStateHold hold(state); hold) {
      pane_ui::ChatView& chat = pane_ui::pane_chat(state);
      if (!chat.waiting_rows.empty()) row = chat.messages().row(chat.waiting_rows.back());
    }
    write_addin_log("pane chat: the message waits for the chat being opened");
    sends_after_open.push_back(SendAfterOpen{command, std::move(row)});
    return;
  }
  forget_chat_being_read();
  write_addin_log(fmt::format("pane chat: {} chars, {} files, {} from Microsoft 365",
                              command.text.size(), command.paths.size(),
                              command.drive_files.size()));
  std::optional<agent::ChatStateBorrow> session = agent::borrow_chat_session();
  if (!session) {
    message_not_sent(state);
    return add_notice_row(state, agent::still_busy_text);
  }
  std::vector<agent::LocalFile> local;
  for (const std::string& path : command.paths)
    local.push_back({.path = path});
  std::vector<agent::Microsoft365File> drive;
  for (const pane_ui::AttachedDriveFile& file : command.drive_files) {
    drive.push_back({.path = file.path,
                     .mention = file.file.name,
                     .location = file.file.location,
                     .changed = file.file.modified});
  }
  auto sent = agent::start_chat_turn(session->state(), command.text, local, drive);
  session.reset();
  if (!sent) {
    message_not_sent(state);
    return add_notice_row(state, sent.error());
  }
  point_rows_at_copies(state, *sent);
}

void retry_message(pane_ui::PaneState& state) {
  forget_chat_being_read();
  std::optional<agent::ChatStateBorrow> session = agent::borrow_chat_session();
  if (!session) return add_notice_row(state, agent::still_busy_text);
  agent::ChatSession& chat = session->state();
  if (!chat.last_message) return add_notice_row(state, no_message_to_retry_text);
  const agent::LastMessage last = *chat.last_message;
  if (!chat.harness) {
    auto sent = agent::start_chat_turn(chat, last.text, {}, {});
    session.reset();
    if (!sent) add_notice_row(state, sent.error());
    return;
  }
  chat.current_turn = agent::TurnRecord{};
  agent::render_chat_context(chat, last.text, last.files);
}

void stop_answer() {
  pane_ui::PaneThreadValues& values = pane_ui::pane_thread_values();
  values.stop_requested = true;
  std::optional<agent::ChatStateBorrow> session = agent::borrow_chat_session();
  if (!session) {
    // The next pump sees the request and stops the turn then.
    values.pump_again = true;
    return;
  }
  values.stop_requested = false;
  agent::stop_chat_turn(session->state());
}

void compress_chat(pane_ui::PaneState& state, const CompressChat& command) {
  write_addin_log("pane chat: compress the conversation");
  std::optional<agent::ChatStateBorrow> session = agent::borrow_chat_session();
  if (!session) return add_notice_row(state, agent::still_busy_text);
  agent::ChatSession& chat = session->state();
  if (chat.running_turns != 0) return add_notice_row(state, compress_after_answer_text);
  if (auto ready = agent::prepare_chat_harness(chat); !ready) {
    session.reset();
    return add_notice_row(state, ready.error());
  }
  write_addin_log("chat: summarizing the earlier messages, as asked");
  if (chat.harness) {
    chat.harness->requests.send(agent::harness::HarnessRequest{
        agent::harness::HarnessRequest::Compact{command.instructions}});
  }
  ++chat.running_turns;
  chat.compressing = true;
}

void new_chat(pane_ui::PaneState& state) {
  forget_chat_being_read();
  std::optional<agent::ChatStateBorrow> session = agent::borrow_chat_session();
  if (!session) return pane_notice(state, agent::still_busy_text);
  agent::stop_chat_turn(session->state());
  write_addin_log("chat: new conversation");
  agent::reset_chat_session(session->state());
  session.reset();
  reset_chat_view(state);
}

void read_current_chat(pane_ui::PaneState& state, agent::ChatSession& session,
                       std::optional<std::chrono::milliseconds> limit);

// The saved chat is read, decoded and made into rows on the store's writer thread (after the
// writes posted before it, and the turns still on their way to it), so that a long chat never
// holds the UI thread nor the store's other writes; the pane's next sync then moves the session to
// it and shows its rows, unless something later was asked meanwhile or the pane that asked is
// gone. Read before a turn on its way came (its bound passed), the chat is read and shown again
// once it has.
void open_saved_chat(pane_ui::PaneState& state, const std::string& chat_id) {
  const std::uint64_t action = ++chat_actions;
  chat_being_read.clear();
  std::shared_ptr<agent::ChatStore> store;
  std::string id;
  std::filesystem::path folder;
  {
    std::optional<agent::ChatStateBorrow> session = agent::borrow_chat_session();
    if (!session) return pane_notice(state, agent::still_busy_text);
    auto chosen = agent::chat_to_open(session->state(), chat_id);
    if (!chosen) {
      session.reset();
      return pane_notice(state, chosen.error());
    }
    id = std::move(*chosen);
    chat_being_read = id;
    store = session->state().store;
    if (!session->state().chats_folder.empty())
      folder = agent::chat_attachments_folder(session->state().chats_folder, id);
  }
  std::weak_ptr<pane_ui::PaneCommandQueue> pane = state.queue;
  const std::string chat = id;
  auto read = [action, pane, id = std::move(id), folder = std::move(folder)](
                  std::expected<std::vector<agent::ShownTurn>, std::string>& turns, bool whole) {
    std::size_t turn_count = 0;
    std::uint32_t tool_lines = 0;
    auto rows = std::make_shared<std::vector<pane_ui::ChatMessageRow>>();
    if (turns) {
      turn_count = turns->size();
      tool_lines = agent::highest_tool_line(*turns);
      *rows = pane_ui::stored_chat_rows(std::move(*turns), folder);
    }
    std::optional<std::string> error;
    if (!turns) error = std::move(turns.error());
    auto shown = [action, pane, id, turn_count, tool_lines, rows, whole,
                  error = std::move(error)](pane_ui::PaneState& state) {
      if (pane.lock() != state.queue) return;
      // The messages sent while it was read go to the chat shown now, as the pane's next
      // commands (their rows shown again under the chat picked).
      const auto send_waiting = [&state](bool shown_again) {
        for (SendAfterOpen& send : std::exchange(sends_after_open, {})) {
          if (shown_again && send.row) {
            pane_ui::ChatView& chat = pane_ui::pane_chat(state);
            chat.messages().append(std::move(*send.row));
            chat.waiting_rows.push_back(chat.messages().rowCount() - 1);
            chat.set_busy(true);
            chat.scroll_to_end();
          }
          if (state.queue) state.queue->push(pane_ui::PaneCommand{std::move(send.command)});
        }
      };
      if (action != chat_actions) return send_waiting(false);
      chat_being_read.clear();
      if (error) {
        pane_ui::show_pane_notice(state, QString::fromStdString(*error));
        return send_waiting(false);
      }
      std::optional<agent::ChatStateBorrow> session = agent::borrow_chat_session();
      if (!session) {
        pane_ui::show_pane_notice(
            state, QString::fromUtf8(agent::still_busy_text.data(), agent::still_busy_text.size()));
        return send_waiting(false);
      }
      agent::enter_chat(session->state(), id, turn_count, tool_lines);
      pane_ui::show_stored_chat_rows(pane_ui::pane_chat(state), std::move(*rows));
      // Read before a turn on its way had come: shown again once it has.
      if (!whole) read_current_chat(state, session->state(), std::nullopt);
      session.reset();
      send_waiting(true);
    };
    pane_ui::push_background_result(pane_ui::PaneTask{
        std::make_shared<std::function<void(pane_ui::PaneState&)>>(std::move(shown))});
  };
  agent::post_chat_read(*store, chat, true, agent::chat_store_waits().read_wait, std::move(read));
}

// The session's running turn and the messages waiting for theirs, as the chat view shows them.
std::optional<pane_ui::RunningTurn> running_turn(const agent::ChatSession& session) {
  if (!session.current_turn) return std::nullopt;
  const agent::TurnRecord& record = *session.current_turn;
  return pane_ui::RunningTurn{
      .turn = record.turn, .started = record.started, .thinking_since = record.thinking_since};
}

std::vector<agent::ShownTurn> waiting_messages(const agent::ChatSession& session) {
  std::vector<agent::ShownTurn> waiting;
  const auto add = [&waiting](const agent::TurnRecord& record) {
    // A turn prepared without a message (the summary's mark) shows nothing before it begins.
    if (record.turn.message || !record.turn.files.empty()) waiting.push_back(record.turn);
  };
  if (session.next_turn) add(*session.next_turn);
  for (const agent::TurnRecord& record : session.waiting_turns)
    add(record);
  return waiting;
}

// Where the session stood when its chat was read for a pane built anew: a turn begun or ended
// since makes the read another chat than the one shown (a turn ended meanwhile is in neither the
// rows read nor the running turn), and the chat is read again.
struct SessionMark {
  std::string chat_id;
  std::uint32_t turns_begun = 0;
  bool running = false;
  bool operator==(const SessionMark&) const = default;
};

SessionMark session_mark(const agent::ChatSession& session) {
  return {session.chat_id, session.turns_begun, session.current_turn.has_value()};
}

// Held by each bounded read of the current chat while it is on its way (on the store's thread or
// among the pane's background results): the reads in flight are its holders but this one.
const std::shared_ptr<const int>& current_chat_reads() {
  static const std::shared_ptr<const int> reads = std::make_shared<const int>(0);
  return reads;
}

// The current chat's stored rows, read for a pane built anew (or for a chat shown before a turn
// on its way to it had come).
struct CurrentChatRead {
  std::weak_ptr<pane_ui::PaneCommandQueue> pane;
  SessionMark mark;
  std::filesystem::path folder;
  std::shared_ptr<std::vector<pane_ui::ChatMessageRow>> rows;
  // Read at its bound, before every turn on its way to the chat had come: read again once they
  // have.
  bool read_again = false;
  // A bounded read's hold of `current_chat_reads` (none for a read again past its bound, which
  // waits for turns without one).
  std::shared_ptr<const int> in_flight;
};

void push_current_chat(CurrentChatRead read);

void show_current_chat(pane_ui::PaneState& state, CurrentChatRead& read) {
  if (read.pane.lock() != state.queue) return;
  std::optional<agent::ChatStateBorrow> session = agent::borrow_chat_state();
  // Held elsewhere just now: shown with the next sync.
  if (!session) return push_current_chat(std::move(read));
  agent::ChatSession& chat = session->state();
  if (chat.chat_id != read.mark.chat_id) return;  // another chat is shown by now
  if (session_mark(chat) != read.mark)
    return read_current_chat(state, chat, agent::chat_store_waits().read_wait);
  pane_ui::show_chat_going_on(pane_ui::pane_chat(state), std::move(*read.rows), running_turn(chat),
                              waiting_messages(chat), read.folder);
  read.in_flight.reset();
  if (read.read_again) read_current_chat(state, chat, std::nullopt);
}

void push_current_chat(CurrentChatRead read) {
  auto show = [read = std::move(read)](pane_ui::PaneState& state) mutable {
    show_current_chat(state, read);
  };
  pane_ui::push_background_result(pane_ui::PaneTask{
      std::make_shared<std::function<void(pane_ui::PaneState&)>>(std::move(show))});
}

// The session's chat read once the turns on its way to it have come (at most `limit`, none: no
// bound) and shown, if it is still the chat shown then.
void read_current_chat(pane_ui::PaneState& state, agent::ChatSession& session,
                       std::optional<std::chrono::milliseconds> limit) {
  std::shared_ptr<agent::ChatStore> store = session.store ? session.store : session.held_store;
  if (!store || session.chat_id.empty()) return;
  CurrentChatRead read{.pane = state.queue,
                       .mark = session_mark(session),
                       .folder = session.attachments.folder,
                       .rows = std::make_shared<std::vector<pane_ui::ChatMessageRow>>(),
                       .in_flight = limit ? current_chat_reads() : nullptr};
  const std::string chat = read.mark.chat_id;
  agent::post_chat_read(
      *store, chat, false, limit,
      [read = std::move(read), bounded = limit.has_value()](
          std::expected<std::vector<agent::ShownTurn>, std::string>& turns, bool whole) mutable {
        // A chat saved nowhere yet reads as no turns.
        if (turns) *read.rows = pane_ui::stored_chat_rows(std::move(*turns), read.folder);
        read.read_again = !whole && bounded;
        push_current_chat(std::move(read));
      });
}

// The saved-chat list's model, owned by the UI thread and shown by the ChatList global.
pane_ui::RecordListModel<pane_ui::SavedChat>& saved_chats_model() {
  thread_local pane_ui::RecordListModel<pane_ui::SavedChat> model;
  return model;
}

// The list shown while chats.db couldn't be read: read again once it opens.
thread_local std::optional<ListChats> list_unread;

// The saved chats the list shows, or why they can't be read.
struct SavedChatsRead {
  std::vector<agent::HistoryRow> found;
  QString unavailable;
};

SavedChatsRead read_saved_chats(const ListChats& command) {
  SavedChatsRead listing;
  list_unread.reset();
  if (std::optional<agent::ChatStateBorrow> session = agent::borrow_chat_session()) {
    auto read = agent::read_chat_history(session->state(), command.search, command.all_decks);
    if (read) {
      listing.found = std::move(*read);
    } else {
      listing.unavailable = QString::fromStdString(unavailable_chats_text(read.error()));
      if (!session->state().store) list_unread = command;
    }
  }
  return listing;
}

// Shows the listing, with the pane state held by the caller (a command's hold, or the change
// a background result is taken in under).
void show_saved_chats(pane_ui::PaneState& state, SavedChatsRead listing) {
  pane_ui::SharedGlobals* globals = chat_globals(state);
  if (globals == nullptr) return;
  pane_ui::ChatHistoryMetrics& metrics = *globals->chat_history_metrics();
  std::vector<pane_ui::SavedChat> rows =
      saved_chat_rows(listing.found, metrics.group_header_height(), metrics.row_height());
  const int count = static_cast<int>(rows.size());
  pane_ui::RecordListModel<pane_ui::SavedChat>& model = saved_chats_model();
  model.reset(std::move(rows));
  pane_ui::ChatList& list = *globals->chat_list();
  list.set_unavailable_text(listing.unavailable);
  if (list.rows() != &model) list.set_rows(&model);
  if (list.selected_row() >= count) list.set_selected_row(-1);
}

void list_chats(pane_ui::PaneState& state, const ListChats& command) {
  SavedChatsRead listing = read_saved_chats(command);
  pane_ui::PaneStateHold hold(state);
  if (!hold) return;
  show_saved_chats(state, std::move(listing));
}

// A chat's title as the user gave it, on one line: each line end of a pasted text (CR LF, CR
// alone, LF, U+2028, U+2029) becomes one space, and the blanks at its ends go.
std::string one_line_title(std::string_view title) {
  std::string line;
  for (std::size_t at = 0; at < title.size(); ++at) {
    if (title[at] == '\r' || title[at] == '\n') {
      if (title[at] == '\r' && at + 1 < title.size() && title[at + 1] == '\n') ++at;
      line += ' ';
    } else if (title.substr(at, 3) == "\u2028" || title.substr(at, 3) == "\u2029") {
      at += 2;
      line += ' ';
    } else {
      line += title[at];
    }
  }
  constexpr std::string_view blanks = " \t\n\r\f\v";
  const std::size_t first = line.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return line.substr(first, line.find_last_not_of(blanks) - first + 1);
}

void rename_saved_chat(pane_ui::PaneState& state, const RenameChat& command) {
  std::optional<std::string> notice;
  if (std::optional<agent::ChatStateBorrow> session = agent::borrow_chat_session(); !session) {
    notice = std::string(agent::still_busy_text);
  } else if (!session->state().store) {
    notice = std::string(chats_unchangeable_text);
  } else if (const std::string title = one_line_title(command.title); title.empty()) {
    notice = std::string(chat_needs_name_text);
  } else if (auto renamed = agent::rename_chat(*session->state().store, command.chat_id, title);
             !renamed) {
    notice = std::move(renamed.error());
  }
  if (notice) pane_notice(state, *notice);
  pane_model_rebind(state);
}

bool agent_session_id(std::string_view id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// The own agent's saved sessions of the chat, in the agent's folder for the chat's folder.
void remove_agent_sessions(agent::ChatStore& store, const std::filesystem::path& folder,
                           std::string_view chat_id) {
  auto home = agent::harness::gantry::agent_home_folder(folder);
  if (!home) return;
  for (std::string_view harness : own_agent_harness_ids) {
    std::optional<std::string> session = agent::stored_harness_session(store, chat_id, harness);
    if (!session || !agent_session_id(*session)) continue;
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(*home) / "sessions" / *session, ignored);
  }
}

void delete_saved_chat(pane_ui::PaneState& state, const DeleteChat& command) {
  std::optional<std::string> notice;
  bool open_chat_deleted = false;
  if (std::optional<agent::ChatStateBorrow> session = agent::borrow_chat_session(); !session) {
    notice = std::string(agent::still_busy_text);
  } else if (std::shared_ptr<agent::ChatStore> store = session->state().store; !store) {
    notice = std::string(chats_unchangeable_text);
  } else {
    agent::ChatSession& chat = session->state();
    const std::string& id = command.chat_id;
    if (id == chat_being_read) {
      ++chat_actions;
      chat_being_read.clear();
    }
    if (chat.chat_id == id) {
      ++chat_actions;
      agent::stop_chat_turn(chat);
      write_addin_log("chat: new conversation");
      agent::reset_chat_session(chat);
      open_chat_deleted = true;
    }
    // Only an id of the chats' own form names a folder: any other text stays out of paths.
    const bool names_folder = agent::is_chat_id(id);
    const std::filesystem::path folder =
        names_folder ? agent::chat_folder(chat.chats_folder, id) : std::filesystem::path();
    if (names_folder) remove_agent_sessions(*store, folder, id);
    if (auto deleted = agent::delete_chat(*store, id); !deleted) {
      notice = std::move(deleted.error());
    } else {
      if (names_folder) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
      }
      write_addin_log(fmt::format("chat: deleted {}", id));
    }
  }
  if (notice) pane_notice(state, *notice);
  if (open_chat_deleted) reset_chat_view(state);
  pane_model_rebind(state);
}

// The pane's chat host: the thread's chat session, pumped when it is not borrowed elsewhere.
class SessionChatHost final : public pane_ui::PaneChatHost {
 public:
  bool in_use() override {
    // A borrow that succeeds is given back at once: only whether it is free matters here.
    return !agent::borrow_chat_session().has_value();
  }
  std::optional<std::vector<agent::ChatUpdate>> pump(bool stop) override {
    std::optional<agent::ChatStateBorrow> session = agent::borrow_chat_session();
    if (!session) return std::nullopt;
    if (stop) agent::stop_chat_turn(session->state());
    std::vector<agent::ChatUpdate> updates = agent::pump_chat_session(session->state());
    // chats.db opened since the list said it can't be read: the list is read again, and shown
    // under the change the background result is taken in under (a hold of its own would be
    // refused there).
    if (list_unread && session->state().store) {
      ListChats again = *std::exchange(list_unread, std::nullopt);
      pane_ui::push_background_result(
          pane_ui::PaneTask{std::make_shared<std::function<void(pane_ui::PaneState&)>>(
              [again](pane_ui::PaneState& state) {
                show_saved_chats(state, read_saved_chats(again));
              })});
    }
    return updates;
  }
};

}  // namespace

void forget_chat_being_read() {
  ++chat_actions;
  chat_being_read.clear();
}

void drop_chats_read() {
  forget_chat_being_read();
  sends_after_open.clear();
  for (pane_ui::BackgroundResult& result : pane_ui::take_background_results()) {
    if (!std::holds_alternative<pane_ui::PaneTask>(result))
      pane_ui::push_background_result(std::move(result));
  }
}

bool current_chat_being_read() {
  return current_chat_reads().use_count() > 1;
}

void bind_current_chat(pane_ui::PaneState& state) {
  // A saved chat picked in the window before was still being read: the new window reads it,
  // and the messages sent meanwhile still go to it once it is shown.
  if (!chat_being_read.empty()) {
    const std::string id = chat_being_read;
    return open_saved_chat(state, id);
  }
  std::optional<agent::ChatStateBorrow> session = agent::borrow_chat_state();
  if (!session || !session->state().opened) return;
  agent::ChatSession& chat = session->state();
  {
    // What runs is shown at once, so that the pieces streamed while the stored turns are read
    // lengthen its row; the stored rows come above it once read.
    pane_ui::PaneStateHold hold(state);
    if (!hold) return;
    std::optional<pane_ui::RunningTurn> running = running_turn(chat);
    std::vector<agent::ShownTurn> waiting = waiting_messages(chat);
    if (running || !waiting.empty())
      pane_ui::show_chat_going_on(pane_ui::pane_chat(state), {}, running, waiting,
                                  chat.attachments.folder);
  }
  read_current_chat(state, chat, agent::chat_store_waits().read_wait);
}

bool run_chat_command(pane_ui::PaneState& state, HWND, pane_ui::PaneCommand& command) {
  if (auto* c = std::get_if<SendMessage>(&command)) {
    send_message(state, *c);
  } else if (std::holds_alternative<RetryMessage>(command)) {
    retry_message(state);
  } else if (std::holds_alternative<StopAnswer>(command)) {
    stop_answer();
  } else if (auto* c = std::get_if<CompressChat>(&command)) {
    compress_chat(state, *c);
  } else if (std::holds_alternative<NewChat>(command)) {
    new_chat(state);
  } else if (auto* c = std::get_if<OpenChat>(&command)) {
    open_saved_chat(state, c->chat_id);
  } else if (auto* c = std::get_if<ListChats>(&command)) {
    list_chats(state, *c);
  } else if (auto* c = std::get_if<RenameChat>(&command)) {
    rename_saved_chat(state, *c);
  } else if (auto* c = std::get_if<DeleteChat>(&command)) {
    delete_saved_chat(state, *c);
  } else {
    return false;
  }
  return true;
}

std::string unavailable_chats_text(std::string_view why) {
  return fmt::format("Reading them failed: {}. They show here once chats.db can be read.", why);
}

std::vector<pane_ui::SavedChat> saved_chat_rows(const std::vector<agent::HistoryRow>& rows,
                                                float group_header_height, float row_height) {
  std::vector<pane_ui::SavedChat> saved;
  saved.reserve(rows.size());
  for (const agent::HistoryRow& row : rows) {
    saved.push_back({.subtitle = QString::fromStdString(row.subtitle),
                     .group = QString::fromStdString(row.group),
                     .id = QString::fromStdString(row.id),
                     .title = QString::fromStdString(row.title),
                     .is_current = row.current});
  }
  pane_ui::place_saved_chats(saved, group_header_height, row_height);
  return saved;
}

void pane_model_rebind(pane_ui::PaneState& state) {
  pane_ui::PaneStateHold hold(state);
  if (hold) pane_ui::refresh_chat_history(state);
}

void reset_chat_view(pane_ui::PaneState& state) {
  pane_ui::PaneStateHold hold(state);
  if (!hold) return;
  pane_ui::ChatView& chat = pane_ui::pane_chat(state);
  chat.messages().reset({});
  chat.stream_state = pane_ui::StreamState::none;
  chat.stream_row = -1;
  chat.waiting_rows.clear();
  state.chat_list_position.reset();
  chat.set_busy(false);
  chat.set_turn_row(-1);
  chat.scroll_to_end();
}

void install_pane_chat_host() {
  thread_local SessionChatHost host;
  pane_ui::set_pane_chat_host(&host);
}

void remove_pane_chat_host() {
  pane_ui::set_pane_chat_host(nullptr);
}

}  // namespace corvella::windows
