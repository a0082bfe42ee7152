#include "pane_ui/chat_records.hpp"

namespace pane_ui {

QVariantList ChatMessageRow::part_values() const {
  QVariantList values;
  values.reserve(parts.size());
  for (const MessagePart& part : parts)
    values.push_back(QVariant::fromValue(part));
  return values;
}

QVariantList ChatMessageRow::file_values() const {
  QVariantList values;
  values.reserve(files.size());
  for (const AttachmentChip& file : files)
    values.push_back(QVariant::fromValue(file));
  return values;
}

}  // namespace pane_ui
