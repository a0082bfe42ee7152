/*
 * Turns typed text into a number and a number into text by the user's own separators and digit
 * grouping. Both directions ask the system for the locale again on each call and leave the parsing
 * and formatting to the chart helpers, so they follow the same rules. An item the system doesn't
 * answer keeps the value a new chart::NumberSeparators starts with.
 */
#include "pane_ui/user_number_format.h"

#include <optional>
#include <string_view>
#include <utility>

#include "chart/copied_cells.h"
#include "oleauto/locale.h"

namespace pane_ui {

namespace {

// One item of the user's locale as UTF-8; none when the system doesn't answer it.
std::optional<std::string> user_locale_text(LCTYPE item) {
  WCHAR buffer[LOCALE_NAME_MAX_LENGTH] = {};
  const int written =
      GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, item, buffer, LOCALE_NAME_MAX_LENGTH);
  // The count includes the closing null: 0 is a failure and 1 an empty value, and both answer
  // none.
  if (written <= 1) return std::nullopt;
  return QString::fromUtf16(buffer, written - 1).toStdString();
}

chart::NumberSeparators user_separators() {
  chart::NumberSeparators separators;
  if (auto decimal = user_locale_text(LOCALE_SDECIMAL)) separators.decimal = std::move(*decimal);
  if (auto thousands = user_locale_text(LOCALE_STHOUSAND))
    separators.thousands = std::move(*thousands);
  // "3;0" groups by threes, "3;2;0" three then twos: the first two sizes; a size of 0 (or none)
  // repeats the one before.
  if (auto grouping = user_locale_text(LOCALE_SGROUPING)) {
    std::size_t sizes[2] = {0, 0};
    std::size_t count = 0;
    for (std::size_t at = 0; at < grouping->size() && count < 2;) {
      std::size_t end = grouping->find(';', at);
      if (end == std::string::npos) end = grouping->size();
      const std::string_view part = std::string_view(*grouping).substr(at, end - at);
      // Anything but a single digit ends the reading; a size read before it still counts.
      if (part.size() != 1 || part[0] < '0' || part[0] > '9') break;
      sizes[count++] = std::size_t(part[0] - '0');
      at = end + 1;
    }
    if (sizes[0] > 0) {
      separators.first_group = sizes[0];
      separators.next_group = sizes[1] > 0 ? sizes[1] : sizes[0];
    }
  }
  return separators;
}

}  // namespace

QVariant UserNumberFormat::read(const QString& text) const {
  const std::optional<double> number =
      chart::parse_typed_number(text.toStdString(), user_separators());
  // An invalid QVariant says "not a number", which the caller can tell from a typed 0.
  if (!number) return {};
  return *number;
}

QString UserNumberFormat::text(double number) const {
  return QString::fromStdString(chart::number_cell_text(number, user_separators()));
}

}  // namespace pane_ui
