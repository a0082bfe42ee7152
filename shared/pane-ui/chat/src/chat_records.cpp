/*
 * Hands a message row's typed lists to QML as variant lists, makes the lean copy of a grouped row,
 * and finds which fields differ between two rows. None of these functions changes the rows it is
 * given.
 */
#include "pane_ui/chat_records.hpp"

#include <iterator>

namespace pane_ui {

QVariantList ChatMessageRow::part_values() const {
  QVariantList values;
  values.reserve(parts.size());
  for (const MessagePart& part : parts)
    values.push_back(QVariant::fromValue(part));
  return values;
}

ChatMessageRow ChatMessageRow::viewed(const ChatMessageRow& row) {
  // A row that is already lean must pass through: a second round would overwrite the kept counts
  // with the sizes of its emptied parts and text.
  if (row.grouped.groups.isEmpty() || row.grouped.lean) return row;
  ChatMessageRow lean = row;
  lean.grouped.lean = true;
  lean.grouped.parts = row.parts.size();
  lean.grouped.chars = row.text.size();
  lean.parts = {};
  lean.text = {};
  lean.markdown = {};
  return lean;
}

QVariantList ChatMessageRow::file_values() const {
  QVariantList values;
  values.reserve(files.size());
  for (const AttachmentChip& file : files)
    values.push_back(QVariant::fromValue(file));
  return values;
}

// Lists are compared by shared storage, not by entries, so equal lists built separately count as
// differing. Rows differing only in text and state give {4, 6}.
QList<int> ChatMessageRow::differing_fields(const ChatMessageRow& a, const ChatMessageRow& b) {
  // In the order of the properties.
  const bool differ[] = {!a.parts.isSharedWith(b.parts),
                         !a.files.isSharedWith(b.files),
                         a.input != b.input,
                         a.detail != b.detail,
                         a.text != b.text,
                         a.icon != b.icon,
                         a.state != b.state,
                         a.tool_id != b.tool_id,
                         a.summary != b.summary,
                         a.from_user != b.from_user,
                         a.notice != b.notice,
                         a.expanded != b.expanded,
                         a.thinking != b.thinking,
                         a.has_rich_part != b.has_rich_part};
  static_assert(std::size(differ) == 14);
  QList<int> fields;
  for (int i = 0; i < static_cast<int>(std::size(differ)); ++i) {
    if (differ[i]) fields.push_back(i);
  }
  return fields;
}

}  // namespace pane_ui
