// The message rows: their builders, the chat log's line of a row, and the two row actions.
#include <fmt/format.h>

#include <algorithm>

#include "pane_ui/chat_view.hpp"
#include "pane_ui/markdown.hpp"
#include "pane_ui/pane_platform.h"

namespace pane_ui {
namespace {

QString row_text_of(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The lines of a text split at "\n", a "\r" before it dropped; a final "\n" starts no line.
std::vector<std::string_view> copy_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (end < text.size() && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::size_t row_scalars(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// An answer streams in as ever longer texts: the blocks before its last ones are kept.
GrowingMarkdown& answer_blocks() {
  thread_local GrowingMarkdown answers;
  return answers;
}

bool is_rich_part(const MessagePart& part) {
  return part.kind == static_cast<int>(PartKind::code) ||
         part.kind == static_cast<int>(PartKind::rule);
}

bool has_rich_part(const QList<MessagePart>& parts) {
  return std::any_of(parts.cbegin(), parts.cend(), is_rich_part);
}

}  // namespace

ChatMessageRow words_row(bool from_user, std::string_view text) {
  return words_row(from_user, text, row_text_of(text));
}

ChatMessageRow words_row(bool from_user, std::string_view text, QString shown) {
  ChatMessageRow row;
  row.text = std::move(shown);
  if (from_user) {
    row.from_user = true;
    return row;
  }
  std::vector<MessagePart> blocks = answer_blocks().blocks(text);
  row.parts = QList<MessagePart>(std::make_move_iterator(blocks.begin()),
                                 std::make_move_iterator(blocks.end()));
  row.has_rich_part = has_rich_part(row.parts);
  return row;
}

ChatMessageRow streamed_words_row(std::string_view text, QString shown, QList<MessagePart> parts,
                                  StreamedParts& kept) {
  ChatMessageRow row;
  row.text = std::move(shown);
  const qsizetype unchanged = answer_blocks().grow(text, parts);
  // A code block or rule among the parts left stays; otherwise only the parts after them are
  // looked at.
  if (kept.first_rich < 0 || kept.first_rich >= unchanged) {
    const auto rich = std::find_if(parts.cbegin() + unchanged, parts.cend(), is_rich_part);
    kept.first_rich = rich == parts.cend() ? -1 : qsizetype(rich - parts.cbegin());
  }
  kept.unchanged = unchanged;
  row.parts = std::move(parts);
  row.has_rich_part = kept.first_rich >= 0;
  return row;
}

std::size_t answer_tail_start(std::string_view text) {
  // Such a text is converted whole (GrowingMarkdown): its head could not be converted in steps.
  if (text.size() < long_answer_bytes || text.find("]:") != std::string_view::npos ||
      text.find('\r') != std::string_view::npos)
    return 0;
  // The last line after an empty line that starts with a letter or "#", outside the code fences
  // that open at a line's start, at least a screenful of text before the end and at most a few.
  // The end is shown only until the whole is converted: a place this scan takes wrongly shows
  // the end differently for those frames.
  const std::size_t latest = text.size() - answer_tail_bytes;
  const std::size_t earliest = text.size() - 4 * answer_tail_bytes;
  std::size_t found = 0;
  char fence = 0;
  std::size_t fence_length = 0;
  bool after_empty = false;
  for (std::size_t at = 0; at < text.size() && at <= latest;) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    const char c = line.empty() ? '\0' : line[0];
    if (c == '`' || c == '~') {
      const std::size_t run = std::min(line.find_first_not_of(c), line.size());
      if (fence == 0 && run >= 3) {
        fence = c;
        fence_length = run;
      } else if (fence == c && run >= fence_length &&
                 line.find_first_not_of(" \t", run) == std::string_view::npos) {
        fence = 0;
      }
    } else if (fence == 0 && after_empty && at >= earliest &&
               ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '#')) {
      found = at;
    }
    after_empty = line.empty();
    at = end + 1;
  }
  return found;
}

ChatMessageRow pending_answer_row(std::string_view text) {
  ChatMessageRow row;
  row.text = row_text_of(text);
  row.parts_pending = !text.empty();
  if (text.size() >= long_answer_bytes)
    row.markdown.bytes = QByteArray(text.data(), qsizetype(text.size()));
  return row;
}

ChatMessageRow stored_answer_row(std::string&& text) {
  if (text.size() < long_answer_bytes) return pending_answer_row(std::string_view(text));
  ChatMessageRow row;
  row.text = row_text_of(text);
  row.parts_pending = true;
  auto held = std::make_shared<const std::string>(std::move(text));
  row.markdown.bytes = QByteArray::fromRawData(held->data(), qsizetype(held->size()));
  row.markdown.tail_start = answer_tail_start(*held);
  row.markdown.held = std::move(held);
  return row;
}

bool ChatMessageRow::complete(ChatMessageRow& row) {
  if (!row.parts_pending) return false;
  row.parts_pending = false;
  const QByteArray text = row.text_utf8();
  // Kept only for the view's steps of a partial row; `held` keeps `text`'s bytes meanwhile.
  const std::shared_ptr<const std::string> held = std::move(row.markdown.held);
  const std::optional<std::size_t> tail_start = row.markdown.tail_start;
  row.markdown = {};
  const std::string_view whole(text.constData(), std::size_t(text.size()));
  if (const std::size_t from = tail_start ? *tail_start : answer_tail_start(whole); from > 0) {
    // Only its end now: the whole answer's blocks are made over the next frames, in the view.
    for (MessagePart& part : markdown_blocks(whole.substr(from)))
      row.parts.push_back(std::move(part));
    if (pane_ui::has_rich_part(row.parts)) row.has_rich_part = true;
    row.parts_partial = true;
    row.partial_bytes = qsizetype(whole.size() - from);
    row.markdown.bytes = text;
    row.markdown.held = held;
    return true;
  }
  ChatMessageRow made = words_row(false, whole, row.text);
  row.parts = std::move(made.parts);
  row.has_rich_part = made.has_rich_part;
  return true;
}

ChatMessageRow thinking_row(std::string_view reasoning) {
  ChatMessageRow row;
  row.detail = row_text_of(reasoning);
  row.text = QStringLiteral("Thinking");
  row.thinking = true;
  return row;
}

ChatMessageRow tool_row(const corvella::agent::ToolLine& line) {
  ChatMessageRow row;
  row.text = row_text_of(line.title);
  row.input = row_text_of(line.input);
  row.detail = row_text_of(line.output);
  row.icon = static_cast<int>(line.icon);
  row.state = static_cast<int>(line.state);
  // Ids past int's range still name a tool row.
  row.tool_id = static_cast<int>(std::clamp<std::uint32_t>(line.id, 1, INT32_MAX));
  return row;
}

ChatMessageRow notice_row(std::string_view text, std::string_view detail, int action, int icon) {
  ChatMessageRow row;
  row.text = row_text_of(text);
  row.detail = row_text_of(detail);
  row.state = action;
  row.icon = icon;
  row.notice = true;
  return row;
}

ChatMessageRow compaction_row(int state) {
  ChatMessageRow row;
  row.text = state == 0 ? QStringLiteral("Summarizing earlier messages\u2026")
                        : QStringLiteral("Earlier messages summarized");
  row.state = state;
  row.summary = true;
  return row;
}

std::string chat_row_text(const ChatMessageRow& row) {
  std::string line;
  if (row.from_user) {
    line = "> ";
  } else if (row.thinking) {
    line = "[thinking] ";
  } else if (row.tool_id != 0) {
    line = "[tool] ";
  } else if (row.summary) {
    line = "[divider] ";
  } else if (row.notice) {
    line = "[notice] ";
    if (row.state == notice_retry) line += "[Retry] ";
    if (row.state == notice_continue) line += "[Continue] ";
    if (row.state == notice_sign_in) line += "[Sign in] ";
  }
  line += row.text.toStdString();
  if (!row.files.isEmpty()) {
    std::vector<std::string> names;
    for (const AttachmentChip& file : row.files)
      names.push_back((file.stem + file.extension).toStdString());
    if (!row.text.isEmpty()) line += ' ';
    line += fmt::format("Attached: {}", fmt::join(names, ", "));
  }
  return line;
}

std::string copy_message_text(const ChatMessageRow& row) {
  const std::string text = row.text.toStdString();
  if (row.from_user) return text;
  std::string out;
  for (const MessagePart& part : markdown_blocks(text)) {
    if (!out.empty()) out += part.space_above == 3.0f ? "\n" : "\n\n";
    if (part.kind == static_cast<int>(PartKind::rule)) {
      out += "---";
      continue;
    }
    const std::string body = part.text.toStdString();
    if (part.kind != static_cast<int>(PartKind::list_item)) {
      out += body;
      continue;
    }
    // The marker's own trailing blank is the one space after it.
    std::string marker = part.label.toStdString();
    while (marker.ends_with(' '))
      marker.pop_back();
    const std::string indent(static_cast<std::size_t>(std::max(part.depth, 0)) * 4, ' ');
    const std::string lead = marker.empty() ? std::string() : marker + " ";
    const std::string hang(row_scalars(lead), ' ');
    const std::vector<std::string_view> lines = copy_lines(body);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) out += '\n';
      out += indent;
      out += i == 0 ? lead : hang;
      out += lines[i];
    }
  }
  return out;
}

void copy_message(const ChatMessages* messages, int index) {
  if (messages == nullptr) return;
  std::optional<ChatMessageRow> row = messages->row(index);
  if (!row) return;
  set_clipboard_text(QString::fromStdString(copy_message_text(*row)).toStdU16String(),
                     ClipboardKind::ordinary);
}

void toggle_line(ChatMessages* messages, int index) {
  if (messages == nullptr) return;
  std::optional<ChatMessageRow> row = messages->row(index);
  if (!row) return;
  row->expanded = !row->expanded;
  messages->set_row(index, std::move(*row));
}

}  // namespace pane_ui
