// Texts and positions the program writes into the chat globals.
#include "pane_ui/globals.hpp"

namespace pane_ui {
namespace {

// `value` in units of `unit` with one decimal, a trailing ".0" dropped; `value` is a multiple of
// unit / 10, so the decimal is exact.
std::string in_units(std::uint64_t value, std::uint64_t unit, char suffix) {
  const std::uint64_t tenths = value / (unit / 10);
  std::string text = std::to_string(tenths / 10);
  if (tenths % 10 != 0) text += '.' + std::to_string(tenths % 10);
  return text + suffix;
}

}  // namespace

std::string format_token_count(std::uint64_t count) {
  if (count >= 1'000'000 && count % 100'000 == 0) return in_units(count, 1'000'000, 'M');
  if (count >= 1000 && count % 100 == 0) return in_units(count, 1000, 'K');
  return std::to_string(count);
}

QString threshold_text(std::optional<std::int64_t> threshold) {
  if (!threshold) return {};
  if (*threshold < 0) return QString::number(*threshold);
  return QString::fromStdString(format_token_count(static_cast<std::uint64_t>(*threshold)));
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
