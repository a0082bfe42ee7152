// Stub bodies; the real ones follow.
#include "chart/scatter_entries.h"

namespace chart {

double nice_step(double) {
  return {};
}

bool partition_applies(const MenuTarget&, const StyledChart&) {
  return {};
}

std::vector<ChartMenuItem> partition_items(const MenuTarget&, const StyledChart&) {
  return {};
}

bool bubble_entry_applies(const MenuTarget&, const StyledChart&) {
  return {};
}

EntryState size_legend_state(const MenuTarget&, const StyledChart&) {
  return {};
}

EntryState diameter_state(const MenuTarget&, const StyledChart&) {
  return {};
}

MenuAction diameter_command(const MenuTarget&, const StyledChart&) {
  return {};
}

bool label_second_applies(const MenuTarget&, const StyledChart&) {
  return {};
}

EntryState label_second_state(const MenuTarget&, const StyledChart&) {
  return {};
}

std::vector<ChartMenuItem> label_first_items(const MenuTarget&, const StyledChart&) {
  return {};
}

std::vector<ChartMenuItem> label_second_items(const MenuTarget&, const StyledChart&) {
  return {};
}

bool trendline_applies(const MenuTarget&, const StyledChart&) {
  return {};
}

MenuAction add_annotations_command(std::span<const Annotation>, const Style&) {
  return {};
}

}  // namespace chart
