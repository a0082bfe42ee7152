// The menu entry record's palette as a list for markup, records from field maps, and text
// positions for the edit boxes.
#include "pane_ui/menu_entry.hpp"

#include <QMetaProperty>

#include <string>

#include "pane_ui/text_offsets.h"

namespace pane_ui {

QVariantList MenuEntry::palette_list() const {
  QVariantList colors;
  for (const QColor& color : palette)
    colors.push_back(color);
  return colors;
}

void MenuEntry::set_palette_list(const QVariantList& colors) {
  palette = {};
  for (qsizetype i = 0; i < colors.size() && i < qsizetype(palette.size()); ++i)
    palette[std::size_t(i)] = colors[i].value<QColor>();
}

MenuEntry MenuEntry::from_map(const QVariantMap& fields) {
  MenuEntry entry;
  const QMetaObject& meta = staticMetaObject;
  for (auto it = fields.begin(); it != fields.end(); ++it) {
    const int index = meta.indexOfProperty(it.key().toUtf8().constData());
    if (index < 0) continue;
    QVariant value = it.value();
    // Markup hands colours as strings and the palette as a JavaScript array.
    if (it.key() == u"palette") value = value.toList();
    meta.property(index).writeOnGadget(&entry, value);
  }
  return entry;
}

int TextPositions::forward_position(const QString& text, int byte_offset) const {
  if (byte_offset < 1) return 0;
  const std::string utf8 = text.toStdString();
  const auto offset = std::size_t(byte_offset);
  if (offset >= utf8.size()) return int(text.size());
  qsizetype position = utf16_position(utf8, offset);
  // An offset inside a character moves on to the next boundary.
  if (utf8_offset(text, position) < offset) position += text.at(position).isHighSurrogate() ? 2 : 1;
  return int(std::min(position, text.size()));
}

}  // namespace pane_ui
