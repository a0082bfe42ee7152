// Texts and positions the program writes into the chat globals.
#include "pane_ui/globals.hpp"

namespace pane_ui {
namespace {

// `value` in units of `unit` with one decimal, a trailing ".0" dropped; `value` is a multiple of
// unit / 10, so the decimal is exact.
QString in_units(std::int64_t value, std::int64_t unit, char suffix) {
  std::int64_t tenths = value / (unit / 10);
  QString text = QString::number(tenths / 10);
  if (tenths % 10 != 0) text += '.' + QString::number(tenths % 10);
  return text + QChar(suffix);
}

}  // namespace

QString threshold_text(std::optional<std::int64_t> threshold) {
  if (!threshold) return {};
  std::int64_t n = *threshold;
  if (n >= 1'000'000 && n % 100'000 == 0) return in_units(n, 1'000'000, 'M');
  if (n >= 1000 && n % 100 == 0) return in_units(n, 1000, 'K');
  return QString::number(n);
}

void place_saved_chats(std::span<SavedChat> rows, float group_header_height, float row_height) {
  float total = 0.0f;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i].starts_group = i == 0 || rows[i].group != rows[i - 1].group;
    rows[i].list_y = total;
    total += row_height + (rows[i].starts_group ? group_header_height : 0.0f);
  }
}

}  // namespace pane_ui
