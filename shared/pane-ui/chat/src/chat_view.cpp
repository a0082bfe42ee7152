// The chat view's state, the batch of updates and results, the account snapshot, sending, and
// the root's chat callbacks.
#include "pane_ui/chat_view.hpp"

#include "chat_text.hpp"

#include <fmt/format.h>

#include <mutex>

#include "pane_ui/global_types.hpp"
#include "pane_ui/globals.hpp"
#include "pane_ui/pane_platform.h"
#include "pane_ui/pane_state.hpp"
#include "pane_ui/task_pane_root.hpp"
#include "pane_ui/ui_window.h"
#include "pane_ui/window_surface.h"

namespace pane_ui {
namespace {

// Applies batches of input to the chat pane and turns what the user composes into queued commands.
// chat_view_model takes each batch in a fixed order: chat updates, then the account snapshot, then
// background results, where a finished download can itself trigger send_message. PaneState holds
// the shared pieces (composer, attachments, picker, view), and pane_chat makes the view on first
// use. ChatView reaches the window only on the thread that made it and otherwise falls back to its
// own fields. bind_chat_view connects the window's callbacks to the same functions.
thread_local std::optional<ChatViewInput> last_input;

// Guards account_reader(). As a function-local static it is built on first use, so callers do not
// depend on the order of static initialisation.
std::mutex& reader_lock() {
  static std::mutex lock;
  return lock;
}

// The one process-wide reader, empty until set_account_reader fills it. Touch the returned
// reference only while holding reader_lock().
std::function<AccountSnapshot()>& account_reader() {
  static std::function<AccountSnapshot()> reader;
  return reader;
}

// Null in two cases: the pane has no window, or the window's root object is not a TaskPaneRoot.
TaskPaneRoot* view_root(PaneState& state) {
  if (!state.surface.window) return nullptr;
  return qobject_cast<TaskPaneRoot*>(state.surface.window->root());
}

SharedGlobals* view_globals(PaneState& state) {
  if (!state.surface.window) return nullptr;
  return &state.surface.window->globals();
}

// The cast is unchecked, so model_picker must hold a ModelPickerData or be empty. Empty gives
// null, which the callers test for.
ModelPickerData* picker_of(PaneState& state) {
  return static_cast<ModelPickerData*>(state.model_picker.get());
}

// False for skill chips and for files whose fetch has ended, whether it succeeded or failed.
bool downloading(const InlineChip& chip) {
  const auto* file = std::get_if<FileChip>(&chip.what);
  return file != nullptr && std::holds_alternative<FetchDownloading>(file->fetch_state);
}

// The text with every chip's run, last to first, replaced by "@name" (files) or "/name"
// (skills); a run that is not U+00A0 characters on character boundaries inside the text stays.
std::string text_with_references(const ComposerModel& model) {
  std::string text = model.text;
  std::vector<const InlineChip*> order;
  for (const InlineChip& chip : model.chips)
    order.push_back(&chip);
  // Going from the last run to the first keeps the earlier offsets valid: with chips at bytes 4
  // and 20, replacing the one at 20 first leaves byte 4 where it was.
  std::stable_sort(order.begin(), order.end(), [](const InlineChip* a, const InlineChip* b) {
    return a->chip_start > b->chip_start;
  });
  for (const InlineChip* chip : order) {
    const std::size_t start = chip->chip_start;
    // chip_start counts bytes but chip_len counts characters, and U+00A0 takes two bytes in UTF-8:
    // a chip_len of 3 covers 6 bytes.
    const std::size_t length = chip->chip_len * 2;
    // The start is tested first so that the unsigned subtraction cannot wrap. Passing both tests
    // also keeps start + length within the text.
    if (start > text.size() || length > text.size() - start) continue;
    bool spaces = true;
    for (std::size_t at = start; at < start + length; at += 2)
      spaces = spaces && text.compare(at, 2, "\xC2\xA0") == 0;
    if (!spaces) continue;
    std::string name;
    if (const auto* file = std::get_if<FileChip>(&chip->what)) {
      name = "@" + file->file.name;
    } else {
      name = "/" + std::get<SkillChip>(chip->what).name;
    }
    text.replace(start, length, name);
  }
  return text;
}

// A PaneTask runs even when the pane has no composer; search and fetch results are dropped without
// one.
void apply_result(PaneState& state, const BackgroundResult& result) {
  if (const auto* task = std::get_if<PaneTask>(&result)) {
    // Both the pointer and the function it points to are tested before the call, as either may be
    // empty.
    if (task->run && *task->run) (*task->run)(state);
    return;
  }
  ComposerModel* model = state.composer.get();
  if (model == nullptr) return;
  if (const auto* search = std::get_if<DriveSearch>(&result)) {
    // Drops the answer to a superseded search: if 5 is the current number, a late answer to 4
    // neither replaces the results nor ends the searching state.
    if (search->seq != model->m365_search_seq) return;
    model->m365_searching = false;
    if (const auto* hits = std::get_if<std::vector<DriveFile>>(&search->hits_or_error)) {
      model->m365_results = *hits;
      model->m365_error.reset();
    } else {
      model->m365_error = std::get<std::string>(search->hits_or_error);
      model->m365_results.clear();
    }
    if (model->mode == ComposerMode::file_popup) {
      composer_model(*model);
      refresh_composer(*model);
    }
    return;
  }
  if (const auto* fetch = std::get_if<DriveFetch>(&result)) {
    // There is no early exit, because several chips may name the same file and each needs the
    // result. Chips that are no longer downloading keep their state.
    for (InlineChip& chip : model->chips) {
      auto* file = std::get_if<FileChip>(&chip.what);
      if (file == nullptr || !downloading(chip) || file->file.id != fetch->id) continue;
      if (const auto* copy = std::get_if<DriveFetch::Copy>(&fetch->copy_or_error)) {
        file->fetch_state = FetchReady{copy->path};
      } else {
        file->fetch_state = FetchFailed{std::get<std::string>(fetch->copy_or_error)};
      }
    }
    refresh_composer(*model);
    const bool waiting = std::any_of(model->chips.begin(), model->chips.end(), downloading);
    // A failed fetch ends the wait too; send_message then adds a notice instead of sending. The
    // flag is cleared before the call because send_message can return early without clearing it,
    // and a later result would then try again.
    if (model->send_when_ready && !waiting) {
      model->send_when_ready = false;
      send_message(state);
    }
  }
}

}  // namespace

// ---- ChatView ----

ChatView::ChatView(TaskPaneRoot* root)
    : now([] { return std::chrono::steady_clock::now(); }),
      messages_(std::make_unique<ChatMessages>()),
      agent_choices_(std::make_unique<AgentChoices>()),
      root_(root),
      thread_(std::this_thread::get_id()) {
  // A view made while an answer is already running starts out busy. The window gets a plain
  // pointer to messages_, which the view goes on owning.
  if (root_ != nullptr) {
    busy_ = root_->answer_running();
    root_->set_first_streaming_row(-1);
    root_->set_chat_messages(messages_.get());
  }
}

// Takes the window's pointer to messages_ back before the member is destroyed; the destructor's
// body runs ahead of the members' destruction.
ChatView::~ChatView() {
  if (TaskPaneRoot* window = root()) window->set_chat_messages(nullptr);
}

// Null on any thread but the one that built the view, so a null here does not prove that the
// window is gone.
TaskPaneRoot* ChatView::root() const {
  if (std::this_thread::get_id() != thread_) return nullptr;
  return root_.data();
}

// The window's flag wins while it can be reached; busy_, which set_busy also writes, is the
// fallback.
bool ChatView::busy() const {
  if (TaskPaneRoot* window = root()) return window->answer_running();
  return busy_;
}

void ChatView::set_busy(bool busy) {
  busy_ = busy;
  if (TaskPaneRoot* window = root()) window->set_answer_running(busy);
}

void ChatView::set_turn_row(int row) {
  turn_row_ = row;
  if (TaskPaneRoot* window = root()) window->set_first_streaming_row(row);
}

// Without a window there is no setting to respect, so the scroll is still requested and counted.
void ChatView::follow() {
  TaskPaneRoot* window = root();
  if (window == nullptr || window->follow_newest()) scroll_to_end();
}

void ChatView::scroll_to_end() {
  ++scrolls_;
  if (TaskPaneRoot* window = root()) Q_EMIT window->scroll_messages_to_end();
}

// ---- the pane ----

ChatView& pane_chat(PaneState& state) {
  // The calling thread becomes the one root() accepts. A view made before the surface has a window
  // gets a null root, and later calls return that same view. chat_messages points into the view,
  // so the two are set together.
  if (!state.chat) {
    state.chat = std::make_shared<ChatView>(view_root(state));
    state.chat_messages = &state.chat->messages();
  }
  return *state.chat;
}

void chat_view_model(const ChatViewInput& input, PaneState& state) {
  // Kept per thread: last_chat_view_input sees only batches handled on its own thread, and the
  // reference it returns changes with the next one.
  last_input = input;
  ChatView& chat = pane_chat(state);
  // Updates and the snapshot go in before the results, because a result can send a held message,
  // which should then act on the current state.
  apply_chat_updates(chat, input.updates);
  if (input.accounts) fill_agent_choices(state, *input.accounts);
  for (const BackgroundResult& result : input.results)
    apply_result(state, result);
  smooth_scroll_step(state.surface);
  update_toolkit();
}

const std::optional<ChatViewInput>& last_chat_view_input() {
  return last_input;
}

void set_account_reader(std::function<AccountSnapshot()> reader) {
  std::lock_guard hold(reader_lock());
  account_reader() = std::move(reader);
}

AccountSnapshot read_account_snapshot() {
  // The reader is copied under the lock and called after it is released, so a slow reader does not
  // block set_account_reader and one that calls it cannot deadlock. With no reader set, the
  // snapshot is a default one.
  std::function<AccountSnapshot()> reader;
  {
    std::lock_guard hold(reader_lock());
    reader = account_reader();
  }
  return reader ? reader() : AccountSnapshot{};
}

// ---- the account snapshot ----

void fill_agent_choices(PaneState& state, const AccountSnapshot& snapshot) {
  ChatView& chat = pane_chat(state);
  std::vector<HarnessKind> kinds;
  for (const PickerHarness& harness : snapshot.harnesses)
    kinds.push_back(harness.kind);
  ModelPickerData* picker = picker_of(state);
  // Compared before the picker receives the new kinds. Without a picker, an unset choice_kinds
  // counts as different from any list, even an empty one.
  const bool changed = picker != nullptr ? picker->tab_kinds != kinds : chat.choice_kinds != kinds;
  if (picker != nullptr) {
    // Keeps the tab by its kind, rebuilds an open list with its highlight, and refreshes.
    apply_picker_snapshot(
        *picker, PickerSnapshot{kinds, snapshot.harnesses, snapshot.favourites, snapshot.models,
                                snapshot.key_store_name, snapshot.signing_in, snapshot.harness,
                                snapshot.sign_in_status});
  }
  // Going through chat.root() applies its thread check, so the window's globals are left alone on
  // other threads.
  SharedGlobals* globals = chat.root() != nullptr ? view_globals(state) : nullptr;
  // The second test covers the first fill, when a picker may already hold the same kinds but the
  // view's own rows were never built.
  if (changed || !chat.choice_kinds) {
    chat.choice_kinds = kinds;
    if (globals != nullptr) {
      std::vector<AgentChoice> rows;
      for (HarnessKind kind : kinds) {
        // A kind without an agent choice gets no row, so there can be fewer rows than kinds;
        // changes are therefore judged by the kinds.
        if (std::optional<AgentChoice> choice = agent_choice(kind)) rows.push_back(*choice);
      }
      chat.agent_choices().assign(std::move(rows));
      globals->model_picker_state()->set_agent_choices(&chat.agent_choices());
    }
  }
  if (globals != nullptr) {
    SignInState& sign_in = *globals->sign_in_state();
    sign_in.set_account_name(QString::fromStdString(snapshot.account_text));
    sign_in.set_update_version(QString::fromStdString(snapshot.update_version));
    sign_in.set_sign_in_notice(QString::fromStdString(snapshot.sign_in_status));
    sign_in.set_sign_in_pending(snapshot.signing_in);
    sign_in.set_needs_sign_in(snapshot.harness == harness::own_agent &&
                              snapshot.account_text.empty());
    sign_in.set_several_agents(snapshot.harnesses.size() > 1);
  }
  if (ComposerModel* model = state.composer.get()) {
    model->web_search = snapshot.web_search;
    if (model->mode == ComposerMode::add_menu || model->mode == ComposerMode::skills_menu)
      build_composer_menu(*model);
    const bool signed_in = !snapshot.m365_account.empty();
    // Signing in or out discards the search state. The test must come before m365_signed_in is
    // overwritten below.
    if (signed_in != model->m365_signed_in) {
      model->m365_results.clear();
      model->m365_error.reset();
      model->m365_query.reset();
      model->m365_searching = false;
    }
    // Lets a snapshot that changes none of these four values leave an open file popup as it is.
    const bool same = signed_in == model->m365_signed_in &&
                      snapshot.m365_account == model->m365_account &&
                      snapshot.m365_notice == model->m365_notice &&
                      snapshot.m365_sign_in_pending == model->m365_sign_in_pending;
    if (!same) {
      model->m365_signed_in = signed_in;
      model->m365_account = snapshot.m365_account;
      model->m365_notice = snapshot.m365_notice;
      model->m365_sign_in_pending = snapshot.m365_sign_in_pending;
      if (model->mode == ComposerMode::file_popup) {
        composer_model(*model);
        refresh_composer(*model);
      }
    }
  }
}

void refresh_chat_settings(PaneState& state, const std::optional<std::string>& message) {
  if (message) write_pane_log(fmt::format("chat settings: {}", *message));
  fill_agent_choices(state, read_account_snapshot());
  ModelPickerData* picker = picker_of(state);
  if (picker == nullptr) return;
  // A message is shown as the picker's notice and leaves settings_open alone; no message clears
  // the notice and closes the settings.
  if (message) {
    picker->notice = *message;
  } else {
    picker->notice.clear();
    picker->settings_open = false;
  }
  fill_model_picker(*picker);
}

// ---- sending ----

void clear_composer(ComposerModel& model) {
  // Chips hold offsets into the text, so both are emptied together. Dropping send_when_ready stops
  // a late download from sending the emptied composer. Attachments are not touched here.
  model.text.clear();
  model.chips.clear();
  model.caret.reset();
  model.highlighted.reset();
  model.send_when_ready = false;
  refresh_composer(model);
}

// Returns true only when a command was queued. Each false return comes before clear_composer and
// take_attachments, so a refused message stays in the composer.
bool send_message(PaneState& state) {
  ChatView& chat = pane_chat(state);
  std::shared_ptr<ComposerModel> model = state.composer;
  std::shared_ptr<Attachments> attachments = state.attachments;
  if (chat.root() == nullptr || model == nullptr || attachments == nullptr) return false;
  const std::string text = text_with_references(*model);
  const std::string t(chat_text::trim(text));

  if (t.starts_with('/')) {
    // For "/word some text", word becomes "word" and argument "some text". Both are views into t,
    // a separate string that clear_composer does not affect.
    std::string_view rest = std::string_view(t).substr(1);
    const std::size_t end =
        std::find_if(rest.begin(), rest.end(), [](char c) { return chat_text::is_white(c); }) -
        rest.begin();
    const std::string_view word = rest.substr(0, end);
    const std::string_view argument = chat_text::trim(rest.substr(end));
    // Commands are matched by their position in composer_commands: entry 0 must stay the compress
    // command and entry 1 the new chat command.
    if (word == composer_commands[0].name) {
      if (chat.busy()) return false;
      clear_composer(*model);
      chat.set_busy(true);
      chat.scroll_to_end();
      model->queue(command::CompressChat{std::string(argument)});
      return true;
    }
    // With an argument, this falls through and goes out as an ordinary message, as does any slash
    // word not matched here.
    if (word == composer_commands[1].name && argument.empty()) {
      clear_composer(*model);
      model->queue(command::NewChat{});
      return true;
    }
  }
  if (t.empty() && attachments->list().empty()) return false;
  if (!attachments->attachment_rows_ok()) return false;
  // The send is put off, not lost: apply_result calls this function again once no chip is
  // downloading.
  if (std::any_of(model->chips.begin(), model->chips.end(), downloading)) {
    model->send_when_ready = true;
    return false;
  }
  model->send_when_ready = false;
  // Gathered before clear_composer, which empties the chips.
  std::vector<AttachedDriveFile> drive_files;
  for (const InlineChip& chip : model->chips) {
    const auto* file = std::get_if<FileChip>(&chip.what);
    if (file == nullptr) continue;
    // One failed file stops the whole message. The loop ends at the first failure, so each attempt
    // adds a single notice.
    if (const auto* failure = std::get_if<FetchFailed>(&file->fetch_state)) {
      clear_notice_actions(chat.messages());
      chat.messages().append(notice_row(
          fmt::format("{} couldn't be downloaded, so the message can't go with it: take it out, "
                      "or pick it again. ({})",
                      file->file.name, failure->error),
          "", 0, 0));
      chat.follow();
      return false;
    }
    if (const auto* ready = std::get_if<FetchReady>(&file->fetch_state))
      drive_files.push_back(AttachedDriveFile{ready->path, file->file});
  }
  clear_composer(*model);
  auto [paths, chips] = attachments->take_attachments();
  clear_notice_actions(chat.messages());
  ChatMessageRow row = words_row(true, t);
  for (AttachmentChip& chip : chips)
    row.files.push_back(std::move(chip));
  chat.messages().append(std::move(row));
  // Must directly follow the append, while the last index is still the new row: with six rows it
  // is 5.
  chat.waiting_rows.push_back(chat.messages().rowCount() - 1);
  chat.set_busy(true);
  chat.scroll_to_end();
  command::SendMessage message;
  // The command carries the text untrimmed, while the row above shows the trimmed t.
  message.text = text;
  for (const std::filesystem::path& path : paths)
    message.paths.push_back(path.string());
  message.drive_files = std::move(drive_files);
  model->queue(std::move(message));
  return true;
}

void notice_action(ChatView& chat, PaneCommandSender& sender, int row) {
  if (chat.root() == nullptr) return;
  // A negative index is read as row 0, which must still be a notice with an action to get past the
  // next line.
  std::optional<ChatMessageRow> found = chat.messages().row(std::max(row, 0));
  if (!found || !found->notice || found->state == notice_no_action) return;
  // Signing in leaves the notice's action in place and does not mark the chat busy, so it can be
  // chosen again.
  if (found->state == notice_sign_in) {
    sender.send(command::ServiceSignIn{});
    return;
  }
  // Any state left at this point other than notice_continue is treated as a retry, which adds no
  // user row.
  const bool again = found->state == notice_continue;
  clear_notice_actions(chat.messages());
  if (again) {
    chat.messages().append(words_row(true, "Continue"));
    chat.waiting_rows.push_back(chat.messages().rowCount() - 1);
  }
  chat.set_busy(true);
  chat.scroll_to_end();
  if (again) {
    sender.send(command::SendMessage{"Continue", {}, {}});
  } else {
    sender.send(command::RetryMessage{});
  }
}

void bind_chat_view(PaneState& state, std::shared_ptr<PaneCommandSender> sender) {
  ChatView& chat = pane_chat(state);
  TaskPaneRoot* root = chat.root();
  if (root == nullptr) return;
  // Held weakly so that the handlers stored in the root do not keep the view alive.
  std::weak_ptr<ChatView> view = state.chat;
  PaneState* pane = &state;
  // The view dies with the pane state, and with it the state these handlers reach.
  root->send_message.set_handler([view, pane](const QString&) {
    // The handler's string argument is ignored: send_message reads the composer model instead.
    if (view.expired()) return false;
    return send_message(*pane);
  });
  root->copy_message.set_handler([view](int index) {
    if (std::shared_ptr<ChatView> held = view.lock()) copy_message(&held->messages(), index);
  });
  root->toggle_line.set_handler([view](int index) {
    if (std::shared_ptr<ChatView> held = view.lock()) toggle_line(&held->messages(), index);
  });
  // The handler shares ownership of sender and dereferences it without a test, so bind_chat_view
  // must be given a non-null one.
  root->notice_action.set_handler([view, sender](int index) {
    if (std::shared_ptr<ChatView> held = view.lock()) notice_action(*held, *sender, index);
  });
}

}  // namespace pane_ui
