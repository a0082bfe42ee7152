// Stub bodies; the real ones follow.
#include "chart/annotation_menu.h"

namespace chart {

std::string_view annotation_icon(const Annotation&) {
  return {};
}

bool annotate_applies(const MenuTarget&, const StyledChart&) {
  return {};
}

EntryState annotate_state(const MenuTarget&, const StyledChart&) {
  return {};
}

std::vector<Annotation> annotation_proposals(const MenuTarget&, const StyledChart&) {
  return {};
}

std::vector<ChartMenuItem> annotate_items(const MenuTarget&, const StyledChart&) {
  return {};
}

std::string arrow_mode_text(const Annotation&, const ChartData&, std::uint8_t) {
  return {};
}

bool arrow_mode_applies(const MenuTarget&, const StyledChart&) {
  return {};
}

EntryState arrow_mode_state(const MenuTarget&, const StyledChart&) {
  return {};
}

std::vector<ChartMenuItem> arrow_mode_items(const MenuTarget&, const StyledChart&) {
  return {};
}

}  // namespace chart
