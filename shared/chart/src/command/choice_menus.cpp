// Stub bodies; the real ones follow.
#include "chart/choice_menus.h"

namespace chart {

std::span<const float> text_size_ladder() {
  return {};
}

bool names_beside_kind(ChartKind) {
  return {};
}

LegendMode effective_legend_mode(const StyledChart&) {
  return {};
}

std::vector<ChartMenuItem> kind_items(const MenuTarget&, const StyledChart&) {
  return {};
}

std::vector<ChartMenuItem> font_size_items(const MenuTarget&, const StyledChart&) {
  return {};
}

std::vector<ChartMenuItem> centre_title_items(const MenuTarget&, const StyledChart&) {
  return {};
}

std::vector<ChartMenuItem> legend_items(const MenuTarget&, const StyledChart&) {
  return {};
}

std::vector<ChartMenuItem> label_content_items(const MenuTarget&, const StyledChart&) {
  return {};
}

}  // namespace chart
