// The records of the chat's message list: one `ChatMessageRow` per line the chat view shows (a
// message the user sent, a block of the assistant's text, a thinking line, a tool line, a notice,
// the summary line) and one `MessagePart` per block of an answer's Markdown. Plain values with ==,
// rows of RecordListModel; the markup reads them field by field and never writes them.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantList>

#include "pane_ui/attachments.hpp"
#include "pane_ui/record_list_model.hpp"

namespace pane_ui {

// Block kinds of MessagePart::kind.
enum class PartKind : int {
  paragraph = 0,
  heading = 1,
  code = 2,
  quote = 3,
  rule = 4,
  list_item = 5
};

// One block of an answer: a paragraph, heading, code block (tables too, as text), quote, rule or
// list item.
struct MessagePart {
  Q_GADGET
  QML_VALUE_TYPE(messagePart)
  Q_PROPERTY(QString label MEMBER label)
  Q_PROPERTY(QString rich_text MEMBER rich_text)
  Q_PROPERTY(QString text MEMBER text)
  Q_PROPERTY(float space_above MEMBER space_above)
  Q_PROPERTY(int kind MEMBER kind)
  Q_PROPERTY(int depth MEMBER depth)
  Q_PROPERTY(int marker_chars MEMBER marker_chars)
  Q_PROPERTY(bool right_to_left READ right_to_left)

 public:
  // List items: the marker ("•", "◦" or "3."); code blocks: the language; empty otherwise.
  QString label;
  // The inline content as the restricted Markdown that Text.MarkdownText draws (strong,
  // emphasis, strikethrough, inline code, http/https/mailto links), every other character
  // escaped; empty for code blocks and rules.
  QString rich_text;
  // The block's text without markup (code blocks: the code).
  QString text;
  // The gap above the block in logical pixels: 0 first, 3 between list items, 8 otherwise.
  float space_above = 0.0f;
  int kind = 0;
  // Headings: 1, 2 or 3 (levels 3 to 6); list items: the nesting depth from 0; code: 1 for a
  // table, whose lines are kept whole (scrolled sideways where they are wider than the box).
  int depth = 0;
  // List items: the widest marker's character count among the items of one list and depth.
  int marker_chars = 0;

  // Whether the text runs right to left (its first strong character). Read as a field, the
  // markup hands the script engine no copy of a growing item's text on every piece.
  bool right_to_left() const { return text.isRightToLeft(); }

  friend bool operator==(const MessagePart&, const MessagePart&) = default;
};

}  // namespace pane_ui

// A part is its three shared strings and plain numbers, none of which points into the part
// itself: a list of parts that grows moves its entries' bytes instead of copying each entry. (A
// group is not declared so: a variant would then hold a copy of it in place of sharing one, and
// a group the groups model kept would no longer be the same value.)
Q_DECLARE_TYPEINFO(pane_ui::MessagePart, Q_RELOCATABLE_TYPE);

namespace pane_ui {

// A group of an answer's parts, as the message's groups model holds it (RecordRows with a
// `chunk_size`): one value in the script engine where a list would be an object for each part.
// It converts to the list of its parts as variants.
struct PartGroup {
  Q_GADGET
  QML_VALUE_TYPE(partGroup)

 public:
  QList<MessagePart> parts;

  friend bool operator==(const PartGroup&, const PartGroup&) = default;
};

// Row kinds follow from the flags: `from_user` a user message, `thinking` a thinking line,
// `tool_id` >= 1 a tool line, `notice` a notice, `summary` the summary line; none of them the
// assistant's text.
struct ChatMessageRow {
  Q_GADGET
  QML_VALUE_TYPE(chatMessageRow)
  Q_PROPERTY(QVariantList parts READ part_values)
  Q_PROPERTY(QVariantList files READ file_values)
  Q_PROPERTY(QString input MEMBER input)
  Q_PROPERTY(QString detail MEMBER detail)
  Q_PROPERTY(QString text MEMBER text)
  Q_PROPERTY(int icon MEMBER icon)
  Q_PROPERTY(int state MEMBER state)
  Q_PROPERTY(int tool_id MEMBER tool_id)
  Q_PROPERTY(bool summary MEMBER summary)
  Q_PROPERTY(bool from_user MEMBER from_user)
  Q_PROPERTY(bool notice MEMBER notice)
  Q_PROPERTY(bool expanded MEMBER expanded)
  Q_PROPERTY(bool thinking MEMBER thinking)
  Q_PROPERTY(bool has_rich_part MEMBER has_rich_part)

 public:
  // An answer's Markdown blocks; empty on every other row. `==` compares the lists by value.
  QList<MessagePart> parts;
  // A user message's files, in the order attached.
  QList<AttachmentChip> files;
  // Tool rows: the tool's input.
  QString input;
  // Thinking rows: the reasoning; tool rows: the output; live failure notices: the detail.
  QString detail;
  QString text;
  // Tool rows: the tool's icon (ToolIcon); notices: 0 error, 1 limit or special notice.
  int icon = 0;
  // Tool rows: 0 running, 1 done, 2 failed; thinking and summary rows: 0 in progress, 1 done;
  // notices: the action offered, 0 none, 1 retry, 2 continue, 3 sign in.
  int state = 0;
  // Tool rows: the line's id, at least 1; 0 on every other row.
  int tool_id = 0;
  bool summary = false;
  bool from_user = false;
  bool notice = false;
  // The user opened the row's details; kept when a tool row is replaced.
  bool expanded = false;
  bool thinking = false;
  // `parts` holds a code block or a rule.
  bool has_rich_part = false;
  // An answer whose blocks are not made yet (a saved chat's rows far from its end): `text` holds
  // its Markdown, and `complete` makes `parts` and `has_rich_part` from it when the row is first
  // read. Not a field the views see.
  bool parts_pending = false;
  // A long saved answer made when first read: `parts` are only the blocks of its last part, from
  // an empty line before its end on (its end is what the view shows first), and `text` holds the
  // whole Markdown, which the view's groups (RecordRows) convert over the next frames. Not a
  // field the views see.
  bool parts_partial = false;
  // The UTF-8 bytes of Markdown a partial row's `parts` were made from (the end of `text`).
  qsizetype partial_bytes = 0;
  // `text` in UTF-8 while it is a long answer's Markdown (`long_answer_bytes` or more): kept by
  // `pending_answer_row` from the stored text and, once the row is partial, read by the view's
  // groups, so that the whole text is encoded neither when the row is first read nor when its
  // steps start. It follows from `text`: rows compare equal whatever it holds. Not a field the
  // views see. `bytes` may lie in `held`, the stored text itself taken over by the row, which then
  // lives as long as any copy of the row or the bytes' reader keeps it.
  struct Markdown {
    QByteArray bytes;
    std::shared_ptr<const std::string> held;
    // `answer_tail_start` of `bytes`, found where the row was made (the thread that read the
    // chat), so that the row's first read need not scan the whole answer; none when not found.
    std::optional<std::size_t> tail_start;
    friend bool operator==(const Markdown&, const Markdown&) { return true; }
  };
  Markdown markdown;
  // A streamed answer's parts in the groups its view shows them in (`streamed_groups`, `chunk`
  // parts a group near the end), kept as it grows: a group whose parts stayed is the same list
  // from piece to piece. The view's copy of the row (`viewed`) holds these in place of `parts`
  // and `text`, which it leaves out (their sizes kept): the script engine keeps its copies of a
  // row until its next collection, and a copy holding the growing answer's lists would have each
  // piece copy them whole. It follows from `parts`: rows compare equal whatever it holds. Not a
  // field the views see.
  struct Grouped {
    QList<PartGroup> groups;
    qsizetype chunk = 0;
    bool lean = false;
    qsizetype parts = 0;
    qsizetype chars = 0;
    friend bool operator==(const Grouped&, const Grouped&) { return true; }
  };
  Grouped grouped;
  // The parts and the text's characters, also of the view's copy.
  qsizetype part_count() const { return grouped.lean ? grouped.parts : parts.size(); }
  qsizetype text_chars() const { return grouped.lean ? grouped.chars : text.size(); }
  // The row as the views take it (ChatMessages::get): a streamed answer's by its groups, without
  // its parts and text; any other whole.
  static ChatMessageRow viewed(const ChatMessageRow& row);
  // `text` in UTF-8: the kept bytes where the row has them, else `text` encoded now. The bytes may
  // lie in `markdown.held`, which the caller keeps while it reads them.
  QByteArray text_utf8() const { return markdown.bytes.isEmpty() ? text.toUtf8() : markdown.bytes; }

  bool pending() const { return parts_pending; }
  // Makes the blocks of a row whose parts are pending; false when it had none pending.
  static bool complete(ChatMessageRow& row);

  QVariantList part_values() const;
  QVariantList file_values() const;
  // The property indices whose fields differ, compared without variants (the message list
  // replaces a streaming answer's row for every piece). `parts` and `files` are shared lists that
  // are never changed in place: they compare by identity, so a new list counts as changed even
  // with equal contents (the views below compare its entries by value).
  static QList<int> differing_fields(const ChatMessageRow& a, const ChatMessageRow& b);

  friend bool operator==(const ChatMessageRow&, const ChatMessageRow&) = default;
};

using ChatMessages = RecordListModel<ChatMessageRow>;

// Notice actions (ChatMessageRow::state on a notice row).
inline constexpr int notice_no_action = 0;
inline constexpr int notice_retry = 1;
inline constexpr int notice_continue = 2;
inline constexpr int notice_sign_in = 3;

}  // namespace pane_ui
