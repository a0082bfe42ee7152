// Stub bodies; the real ones follow.
#include "chart/axis_menus.h"

namespace chart {

bool value_axis_entry_applies(const MenuTarget&, const StyledChart&) {
  return {};
}

EntryState axis_right_state(const MenuTarget&, const StyledChart&) {
  return {};
}

MenuAction axis_right_command(const MenuTarget&, const StyledChart&) {
  return {};
}

EntryState ticks_state(const MenuTarget&, const StyledChart&) {
  return {};
}

std::vector<ChartMenuItem> ticks_items(const MenuTarget&, const StyledChart&) {
  return {};
}

std::vector<ChartMenuItem> axis_title_items(const MenuTarget&, const StyledChart&) {
  return {};
}

bool second_axis_applies(const MenuTarget&, const StyledChart&) {
  return {};
}

EntryState second_axis_state(const MenuTarget&, const StyledChart&) {
  return {};
}

std::vector<ChartMenuItem> date_every_items(const MenuTarget&, const StyledChart&) {
  return {};
}

}  // namespace chart
