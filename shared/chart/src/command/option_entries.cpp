// Stub bodies; the real ones follow.
#include "chart/option_entries.h"

namespace chart {

MenuAction values_command(const MenuTarget&, const StyledChart&) {
  return {};
}

bool totals_applies(const MenuTarget&, const StyledChart&) {
  return {};
}

EntryState totals_state(const MenuTarget&, const StyledChart&) {
  return {};
}

MenuAction totals_command(const MenuTarget&, const StyledChart&) {
  return {};
}

bool legend_applies(const MenuTarget&, const StyledChart&) {
  return {};
}

EntryState legend_state(const MenuTarget&, const StyledChart&) {
  return {};
}

bool label_format_applies(const MenuTarget&, const StyledChart&) {
  return {};
}

EntryState label_format_state(const MenuTarget&, const StyledChart&) {
  return {};
}

std::optional<TextAt> text_target(const MenuTarget&) {
  return {};
}

std::string computed_target_text(const TextAt&, const StyledChart&) {
  return {};
}

bool label_text_applies(const MenuTarget&, const StyledChart&) {
  return {};
}

EntryState label_text_state(const MenuTarget&, const StyledChart&) {
  return {};
}

std::vector<ChartMenuItem> label_text_items(const MenuTarget&, const StyledChart&) {
  return {};
}

bool restore_text_applies(const MenuTarget&, const StyledChart&) {
  return {};
}

EntryState restore_text_state(const MenuTarget&, const StyledChart&) {
  return {};
}

MenuAction restore_text_command(const MenuTarget&, const StyledChart&) {
  return {};
}

bool value_axis_applies(const MenuTarget&, const StyledChart&) {
  return {};
}

EntryState value_axis_state(const MenuTarget&, const StyledChart&) {
  return {};
}

MenuAction value_axis_command(const MenuTarget&, const StyledChart&) {
  return {};
}

EntryState number_state(const MenuTarget&, const StyledChart&) {
  return {};
}

MenuAction number_command(const MenuTarget&, const StyledChart&) {
  return {};
}

EntryState separator_state(const MenuTarget&, const StyledChart&) {
  return {};
}

MenuAction separator_command(const MenuTarget&, const StyledChart&) {
  return {};
}

bool percent_applies(const MenuTarget&, const StyledChart&) {
  return {};
}

EntryState percent_state(const MenuTarget&, const StyledChart&) {
  return {};
}

MenuAction percent_command(const MenuTarget&, const StyledChart&) {
  return {};
}

bool magnitude_applies(const MenuTarget&, const StyledChart&) {
  return {};
}

EntryState magnitude_state(const MenuTarget&, const StyledChart&) {
  return {};
}

}  // namespace chart
