// The streamed updates of a running turn, the end of reasoning and of an answer, and the rebuild
// of a stored chat.
#include <fmt/format.h>

#include <QString>

#include <cmath>
#include <span>
#include <system_error>
#include <type_traits>

#include "chat_text.hpp"
#include "pane_ui/chat_view.hpp"

namespace pane_ui {
namespace {

using chat_text::trim;
using chat_text::trim_end;
using chat_text::trim_start;
using corvella::agent::ChatUpdate;

// How many bytes at the end of `text` begin a UTF-8 sequence that has not ended yet.
std::size_t open_sequence(std::string_view text) {
  const std::size_t size = text.size();
  for (std::size_t back = 1; back <= std::min<std::size_t>(3, size); ++back) {
    const auto c = static_cast<unsigned char>(text[size - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    std::size_t length = 1;
    if ((c & 0xE0) == 0xC0) length = 2;
    if ((c & 0xF0) == 0xE0) length = 3;
    if ((c & 0xF8) == 0xF0) length = 4;
    return length > back ? back : 0;
  }
  return 0;
}

int row_count(ChatView& chat) {
  return chat.messages().rowCount();
}

bool is_last(ChatView& chat, int row) {
  return row == row_count(chat) - 1;
}

std::string row_text(ChatView& chat, int row) {
  std::optional<ChatMessageRow> found = chat.messages().row(row);
  return found ? found->text.toStdString() : std::string();
}

// Rows at or after `at` moved one down (inserted) or up (removed).
void shift_rows(ChatView& chat, int at, int by) {
  if (chat.stream_row >= at) chat.stream_row += by;
  if (chat.turn_row() >= at) chat.set_turn_row(chat.turn_row() + by);
  for (int& row : chat.waiting_rows)
    if (row >= at) row += by;
}

int append(ChatView& chat, ChatMessageRow row) {
  chat.messages().append(std::move(row));
  return row_count(chat) - 1;
}

void remove_row(ChatView& chat, int at) {
  if (!chat.messages().remove(at)) return;
  if (chat.stream_row == at) chat.stream_row = -1;
  if (chat.turn_row() == at) chat.set_turn_row(-1);
  std::erase(chat.waiting_rows, at);
  shift_rows(chat, at + 1, -1);
}

void compaction_started(ChatView& chat) {
  const int count = row_count(chat);
  std::optional<ChatMessageRow> last = chat.messages().row(count - 1);
  if (last && last->from_user) {
    shift_rows(chat, count - 1, 1);
    chat.messages().insert(count - 1, compaction_row(0));
  } else {
    append(chat, compaction_row(0));
  }
  chat.follow();
}

void compaction_finished(ChatView& chat, bool ok) {
  for (int row = row_count(chat) - 1; row >= 0; --row) {
    std::optional<ChatMessageRow> found = chat.messages().row(row);
    if (!found->summary || found->state != 0) continue;
    if (ok) {
      chat.messages().set_row(row, compaction_row(1));
    } else {
      remove_row(chat, row);
    }
    return;
  }
}

void turn_started(ChatView& chat) {
  // The turn is the first waiting message's: it stands under it, above the messages sent after.
  int row = -1;
  if (!chat.waiting_rows.empty()) {
    const int message = chat.waiting_rows.front();
    chat.waiting_rows.erase(chat.waiting_rows.begin());
    if (message >= 0 && message + 1 < row_count(chat)) {
      row = message + 1;
      shift_rows(chat, row, 1);
      chat.messages().insert(row, thinking_row(""));
    }
  }
  if (row < 0) row = append(chat, thinking_row(""));
  chat.stream_state = StreamState::placeholder;
  chat.stream_row = row;
  chat.reasoning_started = chat.now();
  chat.set_turn_row(row);
  chat.follow();
}

// The answer's row `at` lengthened by `piece`: while it is the row the last piece lengthened, its
// blocks before the last cut stay as they are and only the rest is converted again (and so shown
// again), whether the piece streams in its turn or comes after its end.
bool lengthen_answer(ChatView& chat, int at, std::string_view piece) {
  // Taken out of the list (which gets it back below), the row's text and parts are held
  // here alone, besides the kept text: they lengthen in place, where a list holding them
  // too would have each piece copy the whole answer (the views' copies of the row hold its
  // groups, not these, see ChatMessageRow::viewed).
  std::optional<ChatMessageRow> found = chat.messages().take_row(at);
  if (!found) return false;
  // The text kept from the last piece stands for the row's while the row still holds it
  // (the same string, not an equal one); otherwise the row's text is read afresh.
  if (!found->text.isSharedWith(chat.answer_shown) || found->text.isNull())
    chat.answer_text = found->text.toStdString();
  QString shown = std::move(found->text);
  chat.answer_shown = QString();
  chat.answer_text += piece;
  // A piece of well-formed UTF-8 converts on its own as it does inside the whole text;
  // anything else (a replacement character read or made) converts the whole text again.
  const QString added = QString::fromUtf8(piece.data(), qsizetype(piece.size()));
  if (added.contains(QChar::ReplacementCharacter)) {
    shown = QString::fromStdString(chat.answer_text);
  } else {
    shown += added;
  }
  QList<MessagePart> parts = std::move(found->parts);
  const QList<PartGroup> groups = std::move(found->grouped.groups);
  found.reset();
  ChatMessageRow row =
      streamed_words_row(chat.answer_text, std::move(shown), std::move(parts), chat.answer_parts);
  if (row.parts.size() > streamed_group_parts) {
    // The groups were made of the row's parts before the piece: those the piece left are
    // known to be the same.
    row.grouped.groups =
        streamed_groups(row.parts, groups, streamed_group_parts, chat.answer_parts.unchanged);
    row.grouped.chunk = streamed_group_parts;
  }
  chat.answer_shown = row.text;
  chat.messages().set_row(at, std::move(row));
  return true;
}

void words(ChatView& chat, std::string_view piece) {
  switch (chat.stream_state) {
    case StreamState::answering:
      if (!lengthen_answer(chat, chat.stream_row, piece)) return;
      break;
    case StreamState::none:
      append(chat, words_row(false, piece));
      chat.follow();
      return;
    case StreamState::placeholder:
    case StreamState::reasoning:
    case StreamState::between: {
      const std::string_view t = trim_start(piece);
      if (t.empty()) return;
      const StreamState before = chat.stream_state;
      finish_reasoning(chat);
      int target = chat.stream_row;
      if (before != StreamState::placeholder) {
        target = append(chat, words_row(false, ""));
      } else if (!chat.messages().row(target)) {
        return;
      }
      chat.messages().set_row(target, words_row(false, t));
      chat.stream_state = StreamState::answering;
      chat.stream_row = target;
      break;
    }
  }
  if (is_last(chat, chat.stream_row)) chat.follow();
}

void reasoning(ChatView& chat, std::string_view piece) {
  std::string s;
  int target = -1;
  std::chrono::steady_clock::time_point start = chat.reasoning_started;
  switch (chat.stream_state) {
    case StreamState::placeholder:
    case StreamState::reasoning: {
      std::optional<ChatMessageRow> row = chat.messages().row(chat.stream_row);
      if (!row) return;
      s = row->detail.toStdString() + std::string(piece);
      target = chat.stream_row;
      break;
    }
    case StreamState::answering:
    case StreamState::between:
      if (trim_start(piece).empty()) return;
      finish_answer(chat);
      target = append(chat, thinking_row(""));
      start = chat.now();
      s = std::string(piece);
      break;
    case StreamState::none:
      return;
  }
  const std::string_view u = trim_start(s);
  if (u.empty()) return;
  std::optional<ChatMessageRow> row = chat.messages().row(target);
  if (!row) return;
  row->detail = QString::fromUtf8(u.data(), static_cast<qsizetype>(u.size()));
  chat.messages().set_row(target, std::move(*row));
  chat.stream_state = StreamState::reasoning;
  chat.stream_row = target;
  chat.reasoning_started = start;
  if (is_last(chat, target)) chat.follow();
}

// The last bytes streamed taken back: first those of the answer not shown yet, then the end of
// the answer's row (or the reasoning's) while it streams. A row left without text waits for the
// answer again, as the turn's first row does.
void withdraw(ChatView& chat, const ChatUpdate::Withdrawn& withdrawn) {
  const auto cut_back = [](std::string& text, std::size_t& bytes) {
    const std::size_t cut = std::min(bytes, text.size());
    text.resize(text.size() - cut);
    bytes -= cut;
    text.resize(text.size() - open_sequence(text));
  };
  std::size_t words = withdrawn.words;
  std::size_t reasoning = withdrawn.reasoning;
  cut_back(chat.words_carry, words);
  cut_back(chat.reasoning_carry, reasoning);
  std::optional<ChatMessageRow> row = chat.messages().row(chat.stream_row);
  if (!row) return;
  // The reasoning a finished reasoning row shows, cut by what is taken back: whether any is left.
  const auto cut_thought = [&](int at) {
    std::optional<ChatMessageRow> thought = chat.messages().row(at);
    if (!thought || !thought->thinking || thought->state != 1) return true;
    std::string text = thought->detail.toStdString();
    cut_back(text, reasoning);
    if (trim(text).empty()) return false;
    thought->detail = QString::fromStdString(text);
    chat.messages().set_row(at, std::move(*thought));
    return true;
  };
  if (chat.stream_state == StreamState::answering && words > 0) {
    std::string text = row->text.toStdString();
    cut_back(text, words);
    if (!trim(text).empty()) {
      chat.messages().set_row(chat.stream_row, words_row(false, text));
      return;
    }
    // The answer's row emptied: the reasoning the same call streamed just above it goes too,
    // and that row waits for the answer again in place of the emptied one.
    const int above = chat.stream_row - 1;
    if (reasoning > 0 && above >= 0 && !cut_thought(above)) {
      remove_row(chat, chat.stream_row);
      chat.stream_row = above;
    }
  } else if (chat.stream_state == StreamState::between && reasoning > 0) {
    if (cut_thought(chat.stream_row)) return;
  } else if (chat.stream_state == StreamState::reasoning && reasoning > 0) {
    std::string text = row->detail.toStdString();
    cut_back(text, reasoning);
    if (!trim(text).empty()) {
      row->detail = QString::fromStdString(text);
      chat.messages().set_row(chat.stream_row, std::move(*row));
      return;
    }
  } else {
    return;
  }
  chat.messages().set_row(chat.stream_row, thinking_row(""));
  chat.stream_state = StreamState::placeholder;
  chat.reasoning_started = chat.now();
}

void tool(ChatView& chat, const corvella::agent::ToolLine& line) {
  ChatMessageRow r = tool_row(line);
  finish_answer(chat);
  for (int row = row_count(chat) - 1; row >= 0; --row) {
    std::optional<ChatMessageRow> found = chat.messages().row(row);
    if (found->tool_id != r.tool_id) continue;
    r.expanded = found->expanded;
    chat.messages().set_row(row, std::move(r));
    chat.follow();
    return;
  }
  finish_reasoning(chat);
  if (chat.stream_state == StreamState::placeholder && chat.messages().row(chat.stream_row)) {
    chat.messages().set_row(chat.stream_row, std::move(r));
    chat.stream_state = StreamState::between;
  } else {
    append(chat, std::move(r));
    if (chat.stream_state != StreamState::none) chat.stream_state = StreamState::between;
  }
  chat.follow();
}

// Words of the answer that ended last, come after its end (while the next turn runs, too): they
// lengthen that answer's last row when it is the answer's words, or stand in a row of their own
// under it, above the next message.
void late_words(ChatView& chat, std::string_view piece, std::uint32_t turns_after) {
  // The messages whose turns have not begun stand under the answer's end.
  int last = chat.waiting_rows.empty() ? row_count(chat) - 1 : chat.waiting_rows.front() - 1;
  if (const std::optional<ChatMessageRow> row = chat.messages().row(last);
      chat.waiting_rows.empty() && chat.turn_row() < 0 && chat.busy() && row && row->from_user) {
    // The next message sent, its turn not started yet: the answer before ends above it.
    --last;
  }
  // Each turn begun after the answer (the running one, one stopped before its prompt was
  // written) stands under its own message: the answer ends above the first of them.
  const std::uint32_t after = std::max<std::uint32_t>(turns_after, chat.turn_row() >= 0 ? 1 : 0);
  for (std::uint32_t turn = 0; turn < after && last >= 0; ++turn) {
    while (last >= 0) {
      const std::optional<ChatMessageRow> row = chat.messages().row(last--);
      if (row && row->from_user) break;
    }
  }
  const std::optional<ChatMessageRow> found =
      last >= 0 ? chat.messages().row(last) : std::optional<ChatMessageRow>();
  const bool answer_words = found && !found->from_user && !found->notice && !found->thinking &&
                            !found->summary && found->tool_id == 0 && found->input.isEmpty();
  if (answer_words) {
    lengthen_answer(chat, last, piece);
  } else if (last + 1 < row_count(chat)) {
    shift_rows(chat, last + 1, 1);
    chat.messages().insert(last + 1, words_row(false, piece));
  } else {
    append(chat, words_row(false, piece));
  }
  chat.follow();
}

void turn_ended(ChatView& chat) {
  const StreamState before = chat.stream_state;
  finish_reasoning(chat);
  if (before == StreamState::placeholder) remove_row(chat, chat.stream_row);
  chat.stream_state = StreamState::none;
}

void stopped(ChatView& chat) {
  const StreamState before = chat.stream_state;
  finish_reasoning(chat);
  const std::string stop = "Stopped.";
  if (before == StreamState::answering && chat.messages().row(chat.stream_row)) {
    const std::string text = trim_end(row_text(chat, chat.stream_row));
    chat.messages().set_row(chat.stream_row, words_row(false, fmt::format("{}\n\n{}", text, stop)));
  } else if (before == StreamState::placeholder && chat.messages().row(chat.stream_row)) {
    chat.messages().set_row(chat.stream_row, words_row(false, stop));
  } else {
    append(chat, words_row(false, stop));
    chat.follow();
  }
  chat.stream_state = StreamState::none;
}

void failed(ChatView& chat, const ChatUpdate::Failed& failure) {
  const StreamState before = chat.stream_state;
  finish_reasoning(chat);
  // An action the pane does not know offers no button.
  const int action = failure.action <= 2 ? failure.action + 1 : notice_no_action;
  ChatMessageRow n = notice_row(failure.text, failure.detail, action, failure.special ? 1 : 0);
  if (before == StreamState::placeholder && chat.messages().row(chat.stream_row)) {
    chat.messages().set_row(chat.stream_row, std::move(n));
  } else {
    append(chat, std::move(n));
    chat.follow();
  }
  chat.stream_state = StreamState::none;
}

}  // namespace

void finish_reasoning(ChatView& chat) {
  if (chat.stream_state != StreamState::reasoning) return;
  const auto elapsed = chat.now() - chat.reasoning_started;
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
  const float seconds =
      static_cast<float>(nanos / 1'000'000'000) + static_cast<float>(nanos % 1'000'000'000) / 1e9f;
  float n = std::round(seconds);
  if (!(n > 1.0f)) n = 1.0f;
  if (std::optional<ChatMessageRow> row = chat.messages().row(chat.stream_row)) {
    row->text = QString::fromStdString(fmt::format("Thought for {}s", static_cast<long long>(n)));
    row->state = 1;
    chat.messages().set_row(chat.stream_row, std::move(*row));
  }
  chat.stream_state = StreamState::between;
}

void finish_answer(ChatView& chat) {
  if (chat.stream_state != StreamState::answering) return;
  std::optional<ChatMessageRow> row = chat.messages().row(chat.stream_row);
  if (!row) return;
  const std::string text = row->text.toStdString();
  if (text.empty() || !chat_text::is_white(text.back())) return;
  chat.messages().set_row(chat.stream_row, words_row(false, trim_end(text)));
}

void clear_notice_actions(ChatMessages& messages) {
  for (int i = 0; i < messages.rowCount(); ++i) {
    std::optional<ChatMessageRow> row = messages.row(i);
    if (!row->notice || row->state == 0) continue;
    row->state = 0;
    messages.set_row(i, std::move(*row));
  }
}

void apply_chat_update(ChatView& chat, const ChatUpdate& update) {
  // A piece may end inside a character: its last bytes wait for the next piece of that stream.
  std::visit(
      [&](const auto& u) {
        using U = std::decay_t<decltype(u)>;
        if constexpr (std::is_same_v<U, ChatUpdate::CompactionStarted>) {
          compaction_started(chat);
        } else if constexpr (std::is_same_v<U, ChatUpdate::CompactionFinished>) {
          compaction_finished(chat, u.ok);
        } else if constexpr (std::is_same_v<U, ChatUpdate::Limit>) {
          if (u.text) {
            append(chat, notice_row(*u.text, "", 0, 1));
            chat.follow();
          }
        } else if constexpr (std::is_same_v<U, ChatUpdate::TurnStarted>) {
          turn_started(chat);
        } else if constexpr (std::is_same_v<U, ChatUpdate::Words> ||
                             std::is_same_v<U, ChatUpdate::Reasoning>) {
          constexpr bool answer = std::is_same_v<U, ChatUpdate::Words>;
          std::string& carry = answer ? chat.words_carry : chat.reasoning_carry;
          std::string piece = std::exchange(carry, {}) + u.text;
          const std::size_t open = open_sequence(piece);
          carry = piece.substr(piece.size() - open);
          piece.erase(piece.size() - open);
          if (answer) {
            words(chat, piece);
          } else {
            reasoning(chat, piece);
          }
        } else if constexpr (std::is_same_v<U, ChatUpdate::LateWords>) {
          late_words(chat, u.text, u.turns_after);
        } else if constexpr (std::is_same_v<U, ChatUpdate::Withdrawn>) {
          withdraw(chat, u);
        } else if constexpr (std::is_same_v<U, ChatUpdate::Tool>) {
          tool(chat, u.line);
        } else if constexpr (std::is_same_v<U, ChatUpdate::TurnEnded>) {
          turn_ended(chat);
        } else if constexpr (std::is_same_v<U, ChatUpdate::Stopped>) {
          stopped(chat);
        } else if constexpr (std::is_same_v<U, ChatUpdate::Failed>) {
          failed(chat, u);
        } else if constexpr (std::is_same_v<U, ChatUpdate::Notice>) {
          if (u.taken_back) {
            const QString text = QString::fromStdString(u.text);
            for (int row = row_count(chat) - 1; row >= 0; --row) {
              std::optional<ChatMessageRow> found = chat.messages().row(row);
              if (found && found->notice && found->text == text) {
                remove_row(chat, row);
                break;
              }
            }
          } else {
            append(chat, notice_row(u.text, "", 0, u.passing ? 1 : 0));
            chat.follow();
          }
        }
      },
      update.value);
  // A notice beside the turn, or the turn before's late words, leaves the chat as busy as it was.
  if (std::holds_alternative<ChatUpdate::Notice>(update.value) ||
      std::holds_alternative<ChatUpdate::LateWords>(update.value))
    return;
  const bool ends = std::holds_alternative<ChatUpdate::Limit>(update.value) ||
                    std::holds_alternative<ChatUpdate::TurnEnded>(update.value) ||
                    std::holds_alternative<ChatUpdate::Stopped>(update.value) ||
                    std::holds_alternative<ChatUpdate::Failed>(update.value);
  if (ends) {
    // A message sent meanwhile (just after a stop, before the stopped turn's end came) still
    // waits for its turn: the chat stays busy until that turn ends too. A failure leaves it idle:
    // the agent may be gone, and the messages waiting with it.
    chat.set_busy(!chat.waiting_rows.empty() &&
                  !std::holds_alternative<ChatUpdate::Failed>(update.value));
    chat.set_turn_row(-1);
    chat.words_carry.clear();
    chat.reasoning_carry.clear();
  } else {
    chat.set_busy(true);
  }
}

namespace {

// The late words from `at` on that lengthen the same answer (past as many turns) as one piece,
// and where the run ends: an answer's rest that came together is converted and shown once, not
// once for each of its pieces (hundreds when an agent writes its rest a word a chunk).
std::pair<ChatUpdate::LateWords, std::size_t> joined_late_words(std::span<const ChatUpdate> updates,
                                                                std::size_t at) {
  ChatUpdate::LateWords joined = std::get<ChatUpdate::LateWords>(updates[at].value);
  std::size_t end = at + 1;
  for (; end < updates.size(); ++end) {
    const auto* late = std::get_if<ChatUpdate::LateWords>(&updates[end].value);
    if (late == nullptr || late->turns_after != joined.turns_after) break;
    joined.text += late->text;
  }
  return {std::move(joined), end};
}

}  // namespace

void apply_chat_updates(ChatView& chat, std::span<const ChatUpdate> updates) {
  for (std::size_t at = 0; at < updates.size();) {
    if (std::holds_alternative<ChatUpdate::LateWords>(updates[at].value)) {
      auto [joined, end] = joined_late_words(updates, at);
      apply_chat_update(chat, ChatUpdate{std::move(joined)});
      at = end;
      continue;
    }
    const auto* first = std::get_if<ChatUpdate::Words>(&updates[at].value);
    // Pieces into an answer that already streams only lengthen its text: the run of them that
    // arrived together is one piece, so its row (its blocks, the view's bindings) is made once.
    // Elsewhere each piece keeps its own step: the first may open the answer's row, and without
    // a turn every piece is a row of its own.
    if (first == nullptr || chat.stream_state != StreamState::answering) {
      apply_chat_update(chat, updates[at]);
      ++at;
      continue;
    }
    std::size_t end = at + 1;
    std::size_t bytes = first->text.size();
    for (; end < updates.size(); ++end) {
      const auto* words = std::get_if<ChatUpdate::Words>(&updates[end].value);
      if (words == nullptr) break;
      bytes += words->text.size();
    }
    if (end == at + 1) {
      apply_chat_update(chat, updates[at]);
    } else {
      ChatUpdate::Words joined;
      joined.text.reserve(bytes);
      for (std::size_t i = at; i < end; ++i)
        joined.text += std::get<ChatUpdate::Words>(updates[i].value).text;
      apply_chat_update(chat, ChatUpdate{std::move(joined)});
    }
    at = end;
  }
}

void rebuild_chat_messages(ChatView& chat, std::vector<corvella::agent::ShownTurn> turns,
                           const std::filesystem::path& chat_folder) {
  show_stored_chat_rows(chat, stored_chat_rows(std::move(turns), chat_folder));
}

std::vector<ChatMessageRow> stored_chat_rows(std::vector<corvella::agent::ShownTurn> turns,
                                             const std::filesystem::path& chat_folder) {
  std::vector<ChatMessageRow> rows;
  for (corvella::agent::ShownTurn& turn : turns) {
    if (turn.summarized) rows.push_back(compaction_row(1));
    if (turn.message || !turn.files.empty()) {
      QList<AttachmentChip> chips;
      for (const std::string& name : turn.files) {
        const std::filesystem::path path = chat_folder / name;
        std::error_code error;
        std::optional<std::uint64_t> size;
        if (std::filesystem::is_regular_file(path, error)) {
          const std::uintmax_t bytes = std::filesystem::file_size(path, error);
          if (!error) size = bytes;
        }
        chips.push_back(make_thumbnail(path, size));
      }
      ChatMessageRow row = words_row(true, turn.message ? trim(*turn.message) : "");
      row.files = std::move(chips);
      rows.push_back(std::move(row));
    }
    // A turn's first row: a stop before anything of its own (a Retry's turn, which sends no
    // message again) shows in a row of its own, as it did live, not in the row before.
    const std::size_t turn_rows = rows.size();
    for (corvella::agent::Shown& shown : turn.answer) {
      std::visit(
          [&](auto& item) {
            using T = std::decay_t<decltype(item)>;
            if constexpr (std::is_same_v<T, corvella::agent::Shown::Thinking>) {
              ChatMessageRow row = thinking_row(item.text);
              row.text = QString::fromStdString(
                  fmt::format("Thought for {}s", std::max<std::uint32_t>(item.seconds, 1)));
              row.state = 1;
              rows.push_back(std::move(row));
            } else if constexpr (std::is_same_v<T, corvella::agent::Shown::Words>) {
              // Its blocks are made when the view first reads the row: a chat of thousands of
              // answers opens without converting them all in one stretch.
              rows.push_back(stored_answer_row(std::move(item.text)));
            } else if constexpr (std::is_same_v<T, corvella::agent::ToolLine>) {
              rows.push_back(tool_row(item));
            } else if constexpr (std::is_same_v<T, corvella::agent::Shown::Stopped>) {
              const ChatMessageRow* last = rows.size() == turn_rows ? nullptr : &rows.back();
              if (last == nullptr || last->from_user || last->thinking || last->tool_id != 0) {
                rows.push_back(words_row(false, "Stopped."));
                return;
              }
              // A long saved answer's UTF-8 as the row holds it, not its text encoded again.
              const QByteArray before = last->text_utf8();
              std::string text = fmt::format(
                  "{}\n\n{}", std::string_view(before.constData(), before.size()), "Stopped.");
              if (!last->notice && !last->summary) {
                // An answer that takes the note is built again, so its blocks show it too; a
                // saved answer stays one to convert when first read, as it was before the note,
                // and takes the text over.
                rows.back() = last->parts_pending ? stored_answer_row(std::move(text))
                                                  : words_row(false, text);
              } else {
                rows.back().text = QString::fromStdString(text);
              }
            } else if constexpr (std::is_same_v<T, corvella::agent::Shown::Error>) {
              // A stored error holds its title and, after a line feed, its reason.
              const std::size_t line_break = item.text.find('\n');
              rows.push_back(line_break == std::string::npos
                                 ? notice_row(item.text, "", 0, 0)
                                 : notice_row(item.text.substr(0, line_break),
                                              item.text.substr(line_break + 1), 0, 0));
            } else if constexpr (std::is_same_v<T, corvella::agent::Shown::Limit>) {
              rows.push_back(notice_row(item.text, "", 0, 1));
            }
          },
          shown.value);
    }
  }
  return rows;
}

void show_stored_chat_rows(ChatView& chat, std::vector<ChatMessageRow> rows) {
  chat.messages().assign(std::move(rows));
  chat.stream_state = StreamState::none;
  chat.stream_row = -1;
  chat.waiting_rows.clear();
  chat.words_carry.clear();
  chat.reasoning_carry.clear();
  chat.set_busy(false);
  chat.set_turn_row(-1);
  chat.scroll_to_end();
}

namespace {

// The running turn's rows and where its stream stands, as a pane that showed it from its start
// would hold them.
struct RunningRows {
  StreamState state = StreamState::between;
  int stream_row = -1;
  int turn_row = -1;
  std::string answer_text;
  std::string words_carry;
  std::string reasoning_carry;
  std::chrono::steady_clock::time_point reasoning_started{};
};

RunningRows add_running_turn(ChatView& chat, std::vector<ChatMessageRow>& rows,
                             const RunningTurn& running, const std::filesystem::path& folder) {
  using corvella::agent::Shown;
  using corvella::agent::ShownTurn;
  RunningRows going;
  ShownTurn head = running.turn;
  head.answer.clear();
  for (ChatMessageRow& row : stored_chat_rows({std::move(head)}, folder))
    rows.push_back(std::move(row));
  going.turn_row = static_cast<int>(rows.size());
  // The item still streaming stays out of the finished ones: its row is the one the next piece
  // lengthens, made as the stream made it.
  std::vector<Shown> items = running.turn.answer;
  std::optional<Shown> streaming;
  if (!items.empty()) {
    const Shown::Value& last = items.back().value;
    if (std::holds_alternative<Shown::Words>(last) ||
        (std::holds_alternative<Shown::Thinking>(last) && running.thinking_since)) {
      streaming = std::move(items.back());
      items.pop_back();
    }
  }
  const bool anything_before = !items.empty();
  ShownTurn body;
  body.answer = std::move(items);
  for (ChatMessageRow& row : stored_chat_rows({std::move(body)}, folder))
    rows.push_back(std::move(row));
  // A piece may end inside a character: its bytes wait for the next piece, as they did live.
  const auto cut_open = [](std::string text, std::string& carry) {
    const std::size_t open = open_sequence(text);
    carry = text.substr(text.size() - open);
    text.erase(text.size() - open);
    return text;
  };
  if (streaming) {
    if (const auto* said = std::get_if<Shown::Words>(&streaming->value)) {
      std::string text = cut_open(std::string(trim_start(said->text)), going.words_carry);
      if (!text.empty()) {
        rows.push_back(words_row(false, text));
        going.state = StreamState::answering;
        going.stream_row = static_cast<int>(rows.size()) - 1;
        going.answer_text = std::move(text);
        return going;
      }
    } else {
      const auto& thought = std::get<Shown::Thinking>(streaming->value);
      std::string text = cut_open(std::string(trim_start(thought.text)), going.reasoning_carry);
      rows.push_back(thinking_row(text));
      going.state = StreamState::reasoning;
      going.stream_row = static_cast<int>(rows.size()) - 1;
      going.reasoning_started = *running.thinking_since;
      return going;
    }
  }
  if (anything_before) return going;
  // Nothing streamed yet: the turn's row waits for its first piece.
  rows.push_back(thinking_row(""));
  going.state = StreamState::placeholder;
  going.stream_row = static_cast<int>(rows.size()) - 1;
  going.reasoning_started = running.started.value_or(chat.now());
  return going;
}

}  // namespace

void show_chat_going_on(ChatView& chat, std::vector<ChatMessageRow> stored,
                        const std::optional<RunningTurn>& running,
                        const std::vector<corvella::agent::ShownTurn>& waiting,
                        const std::filesystem::path& chat_folder) {
  std::vector<ChatMessageRow> rows = std::move(stored);
  RunningRows going;
  going.state = StreamState::none;
  if (running) going = add_running_turn(chat, rows, *running, chat_folder);
  std::vector<int> waiting_rows;
  for (const corvella::agent::ShownTurn& turn : waiting) {
    corvella::agent::ShownTurn message = turn;
    message.answer.clear();
    const std::size_t before = rows.size();
    for (ChatMessageRow& row : stored_chat_rows({std::move(message)}, chat_folder))
      rows.push_back(std::move(row));
    if (rows.size() > before) waiting_rows.push_back(static_cast<int>(rows.size()) - 1);
  }
  chat.messages().assign(std::move(rows));
  chat.stream_state = going.state;
  chat.stream_row = going.stream_row;
  chat.waiting_rows = std::move(waiting_rows);
  chat.words_carry = std::move(going.words_carry);
  chat.reasoning_carry = std::move(going.reasoning_carry);
  chat.answer_text = std::move(going.answer_text);
  chat.answer_shown = QString();
  chat.answer_parts = StreamedParts{};
  if (running) chat.reasoning_started = going.reasoning_started;
  chat.set_busy(running.has_value() || !chat.waiting_rows.empty());
  chat.set_turn_row(running ? going.turn_row : -1);
  chat.scroll_to_end();
}

}  // namespace pane_ui
