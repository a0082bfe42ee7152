// The chat view's program side: the message rows of one chat, how each kind of row is built, the
// rebuild from a stored chat, the streamed updates of a running turn (a state machine on
// `stream_state`), sending the composer's message, the account snapshot reaching the agent
// choices and the sign-in global, and the two row actions (copy as plain text, open or close).
// UI thread only.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "agent/records/chat_update.h"
#include "agent/records/shown_turn.h"
#include "pane_ui/chat_records.hpp"
#include "pane_ui/composer.hpp"
#include "pane_ui/model_picker.hpp"
#include "pane_ui/pane_command.hpp"
#include "pane_ui/pane_wnd_proc.hpp"

namespace pane_ui {

class ModelPickerState;
class SignInState;
class TaskPaneRoot;
struct PaneState;

// ---- rows ----

// An answer (from_user false: `parts` are the Markdown blocks of the text) or a user message.
ChatMessageRow words_row(bool from_user, std::string_view text);
// The same row from a text already converted: `shown` is `text` as UTF-16.
ChatMessageRow words_row(bool from_user, std::string_view text, QString shown);
// What a streamed answer's row left of its parts for the next piece: how many of its first parts
// the piece left as they were, and where the first code block or rule stands among all of them
// (-1 for none). The next piece then walks only the parts after those it left.
struct StreamedParts {
  qsizetype unchanged = 0;
  qsizetype first_rich = -1;
};
// The streaming answer's row for its text now (`shown` in UTF-16), from `parts`, the blocks of its
// row before: while they are the ones the last such row was given, only the blocks after those
// kept are made (GrowingMarkdown::grow), so a piece costs what it adds, not the whole answer's
// blocks again. `kept` is what the row before left, and becomes what this one leaves.
ChatMessageRow streamed_words_row(std::string_view text, QString shown, QList<MessagePart> parts,
                                  StreamedParts& kept);
// A streamed answer's parts in the groups its message shows them in (`chunk` parts a group near
// the end, larger ones far above, as RecordRows groups them): a group of `before` that starts
// where one starts and holds its parts is kept (the same list). Where `before` was made of a list
// whose first `unchanged` parts are those of `parts`, a group among them is kept without
// comparing its parts.
QList<PartGroup> streamed_groups(const QList<MessagePart>& parts, const QList<PartGroup>& before,
                                 qsizetype chunk, qsizetype unchanged = 0);
// The parts a group of a streamed answer holds near its end (ChatMessage's groups model).
inline constexpr qsizetype streamed_group_parts = 16;
// An answer row whose blocks are made when the row is first read (ChatMessageRow::complete): the
// rows of a saved chat far from its end, which its open leaves for later.
ChatMessageRow pending_answer_row(std::string_view text);
// A pending answer row that takes the stored text over: a long answer's UTF-8 is not copied.
ChatMessageRow stored_answer_row(std::string&& text);
// A saved answer at least this long is shown from its end when first read: its last
// `answer_tail_bytes` or so first, the whole over the next frames.
inline constexpr std::size_t long_answer_bytes = 256 * 1024;
inline constexpr std::size_t answer_tail_bytes = 16 * 1024;
// Where the part of a long saved answer shown first starts (a line after an empty line, starting
// with a letter or "#", near its end), or 0 for an answer converted whole.
std::size_t answer_tail_start(std::string_view text);
// "Thinking", with the reasoning as its detail.
ChatMessageRow thinking_row(std::string_view reasoning);
ChatMessageRow tool_row(const corvella::agent::ToolLine& line);
// `action`: 0 none, 1 retry, 2 continue, 3 sign in; `icon`: 0 error, 1 limit or special.
ChatMessageRow notice_row(std::string_view text, std::string_view detail, int action, int icon);
// "Summarizing earlier messages…" (state 0) or "Earlier messages summarized" (state 1).
ChatMessageRow compaction_row(int state);

// A row as the chat log prints it: "> " for the user, nothing for the assistant's words,
// "[thinking] ", "[tool] ", "[divider] " for the summary line, "[notice] " (with "[Retry] ",
// "[Continue] " or "[Sign in] " for a notice with that action), then the row's text and, when
// the row has files, " Attached: " with their names joined by ", ".
std::string chat_row_text(const ChatMessageRow& row);

// One agent choice of ModelPickerState.agent_choices: `icon` the id of its drawing for the icon
// provider ("agent/2"); `own_colours` the drawing keeps its colours rather than being tinted.
struct AgentChoice {
  Q_GADGET
  Q_PROPERTY(QString icon MEMBER icon)
  Q_PROPERTY(QString name MEMBER name)
  Q_PROPERTY(bool own_colours MEMBER own_colours)
  Q_PROPERTY(bool has_step_limit MEMBER has_step_limit)

 public:
  QString icon;
  QString name;
  bool own_colours = false;
  bool has_step_limit = false;

  friend bool operator==(const AgentChoice&, const AgentChoice&) = default;
};
using AgentChoices = RecordListModel<AgentChoice>;

// ---- the chat's state ----

enum class StreamState : std::uint8_t {
  none,         // no turn shown
  placeholder,  // a "Thinking" row was added for the turn and nothing has arrived yet
  reasoning,    // reasoning streams into `stream_row`
  answering,    // answer text streams into `stream_row`
  between,      // a streamed part ended; the next text starts a new row
};

// The chat fields of the pane logic: the message model, the stream state, and the window's
// `busy`, `turn_row` and follow flag (kept here and written to the root's `answer_running`,
// `first_streaming_row` and `follow_newest` while it exists).
class ChatView {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // `root` (may be null) is weak; the calling thread is taken as the window's thread.
  explicit ChatView(TaskPaneRoot* root = nullptr);
  ~ChatView();
  ChatView(const ChatView&) = delete;
  ChatView& operator=(const ChatView&) = delete;

  ChatMessages& messages() { return *messages_; }
  // The root when it still exists and this is its thread.
  TaskPaneRoot* root() const;

  bool busy() const;
  void set_busy(bool busy);
  int turn_row() const { return turn_row_; }
  void set_turn_row(int row);
  // The follow rule: scroll to the end when the list shows its end (the root's follow flag;
  // true without a root).
  void follow();
  void scroll_to_end();
  // How many times the list was asked to scroll to its end.
  int scrolls() const { return scrolls_; }

  StreamState stream_state = StreamState::none;
  int stream_row = -1;
  // The rows of the user's messages whose turns have not begun, oldest first (a message sent
  // while the one before is still held or stopping waits behind it): the next turn stands under
  // the first of them, and the answer before them ends above it.
  std::vector<int> waiting_rows;
  std::chrono::steady_clock::time_point reasoning_started;
  // The instant reasoning times are taken from; steady_clock::now unless a test sets it.
  Clock now;
  // The bytes of a character the last answer or reasoning piece ended inside.
  std::string words_carry;
  std::string reasoning_carry;
  // The streaming answer's text in both encodings, kept while the row's text is `answer_shown`:
  // a piece then lengthens both instead of converting the whole answer each way on each poll.
  std::string answer_text;
  QString answer_shown;
  // What the streaming answer's row left of its parts (streamed_words_row).
  StreamedParts answer_parts;
  // The rows of ModelPickerState.agent_choices, and the harness kinds they were made for.
  AgentChoices& agent_choices() { return *agent_choices_; }
  std::optional<std::vector<HarnessKind>> choice_kinds;

 private:
  std::unique_ptr<ChatMessages> messages_;
  std::unique_ptr<RecordListModel<AgentChoice>> agent_choices_;
  QPointer<TaskPaneRoot> root_;
  std::thread::id thread_;
  bool busy_ = false;
  int turn_row_ = -1;
  int scrolls_ = 0;
};

// ---- the streamed updates ----

// One update by the state machine, then `busy` and `turn_row` as the batch sets them.
void apply_chat_update(ChatView& chat, const corvella::agent::ChatUpdate& update);
// The updates of one batch in order, as apply_chat_update would take them one by one; the answer
// pieces in a row that lengthen a streaming answer are taken as one, so a batch of many pieces
// builds the answer's row and wakes the view once.
void apply_chat_updates(ChatView& chat, std::span<const corvella::agent::ChatUpdate> updates);
// Reasoning ends: the row reads "Thought for {}s" and is done; the state becomes between.
void finish_reasoning(ChatView& chat);
// An answer ends: its trailing white space is dropped.
void finish_answer(ChatView& chat);
// Every notice row's action becomes 0 (their buttons go).
void clear_notice_actions(ChatMessages& messages);

// Replaces all rows with the stored turns (files under `chat_folder`); the state becomes none.
// The answers' texts are taken over by their rows.
void rebuild_chat_messages(ChatView& chat, std::vector<corvella::agent::ShownTurn> turns,
                           const std::filesystem::path& chat_folder);
// The same in two steps: the rows of the stored turns, which any thread may make (a long answer's
// text is converted to UTF-16 there, its attachments' pictures read), and the rows shown in place
// of all rows, on the UI thread.
std::vector<ChatMessageRow> stored_chat_rows(std::vector<corvella::agent::ShownTurn> turns,
                                             const std::filesystem::path& chat_folder);
void show_stored_chat_rows(ChatView& chat, std::vector<ChatMessageRow> rows);

// A turn still running, as the chat session keeps it: what it showed so far, since when it runs
// and, while its reasoning still streams, since when that does.
struct RunningTurn {
  corvella::agent::ShownTurn turn;
  std::optional<std::chrono::steady_clock::time_point> started;
  std::optional<std::chrono::steady_clock::time_point> thinking_since;
};
// A chat taken up where it stands (a pane window built anew over it), in place of all rows: the
// stored rows, then the running turn as one message that goes on (its user's message, what
// streamed so far, the stream state set so that the next piece lengthens its last row), then the
// messages still waiting for their turns (files under `chat_folder`). Busy while a turn runs or
// a message waits.
void show_chat_going_on(ChatView& chat, std::vector<ChatMessageRow> stored,
                        const std::optional<RunningTurn>& running,
                        const std::vector<corvella::agent::ShownTurn>& waiting,
                        const std::filesystem::path& chat_folder);

// ---- the account snapshot ----

// The agent choice of a harness kind (0 Corvella ... 5 OpenCode), its drawing registered with the
// icon provider under its `icon` id. None for another kind.
std::optional<AgentChoice> agent_choice(std::uint8_t kind);
// The SVG document of a harness kind's icon; empty for another kind.
std::string_view agent_icon_svg(std::uint8_t kind);

// What the chat view reads of the accounts each time they change (the account code's
// `refresh_accounts`, carried into the pane).
struct AccountSnapshot {
  std::vector<PickerHarness> harnesses;  // in list order
  std::vector<FavouriteModel> favourites;
  std::vector<PickerModel> models;
  std::string key_store_name;
  HarnessKind harness = harness::own_agent;  // the chat's harness
  bool web_search = true;
  std::string account_text;    // the model service account (empty: signed out)
  std::string update_version;  // the newer release (empty: none)
  std::string sign_in_status;  // the model service's sign-in status
  bool signing_in = false;
  std::string m365_account;  // the Microsoft 365 account (empty: signed out)
  std::string m365_notice;
  bool m365_sign_in_pending = false;
  bool operator==(const AccountSnapshot&) const = default;
};

// Where the background sync reads the snapshot when the accounts changed; the add-in installs
// its reader over `refresh_accounts`. Without one the snapshot is empty.
void set_account_reader(std::function<AccountSnapshot()> reader);
AccountSnapshot read_account_snapshot();

// The agent choices, the picker's tab kinds and the sign-in global from a snapshot.
void fill_agent_choices(PaneState& state, const AccountSnapshot& snapshot);

// After a pane command that changed a harness setting: logs "chat settings: {message}" when
// there is one, reads the snapshot, fills the agent choices, and shows the message as the
// picker's notice (without one the notice and the settings page close).
void refresh_chat_settings(PaneState& state, const std::optional<std::string>& message);

// ---- the batch ----

struct ChatViewInput {
  std::vector<corvella::agent::ChatUpdate> updates;
  std::optional<AccountSnapshot> accounts;
  std::vector<BackgroundResult> results;
};
// Applies the updates, the snapshot and the results, then steps the smooth scroll.
void chat_view_model(const ChatViewInput& input, PaneState& state);
// The last input the chat view received on this thread (for tests).
const std::optional<ChatViewInput>& last_chat_view_input();
// The pane's chat view, made on first use over the window's root.
ChatView& pane_chat(PaneState& state);

// Makes the pane's chat view and binds it: the root's `chat_messages`, and its `send_message`,
// `copy_message`, `toggle_line` and `notice_action` callbacks (each holding the view weakly);
// `sender` queues the notices' commands.
void bind_chat_view(PaneState& state, std::shared_ptr<PaneCommandSender> sender);
// A notice's action (`notice_action`): sign in queues ServiceSignIn; retry and continue clear
// every notice's action, continue adds a "Continue" message, and both set `busy`, scroll to the
// end and queue RetryMessage or SendMessage. Nothing for a row without an action.
void notice_action(ChatView& chat, PaneCommandSender& sender, int row);
// Empties the composer for a sent message: text, chips, caret, highlight and the pending send.
void clear_composer(ComposerModel& model);

// The composer's send callback: sends the composer's message or runs its command; true when
// taken (the composer's text is then emptied).
bool send_message(PaneState& state);

// ---- row actions ----

// The plain text of a message: `text` unchanged for a user message, else its Markdown blocks
// joined as plain text.
std::string copy_message_text(const ChatMessageRow& row);
// Copies row `index` to the clipboard; nothing for a row the model does not have.
void copy_message(const ChatMessages* messages, int index);
// Flips row `index`'s `expanded`.
void toggle_line(ChatMessages* messages, int index);

}  // namespace pane_ui
