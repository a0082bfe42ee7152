// The chart action catalog: its rows in order, the common tests and the picking of rows.
#include "chart/catalog.h"

namespace chart {

std::span<const ChartAction> chart_menu_items() {
  return {};
}

const ChartAction* chart_action(std::string_view) {
  return nullptr;
}

std::optional<std::size_t> chart_action_index(std::string_view) {
  return std::nullopt;
}

bool chart_menu_filter(const ChartAction&, const MenuTarget&) {
  return false;
}

bool element_toolbar_filter(const ChartAction&, const MenuTarget&) {
  return false;
}

bool action_available(const ChartAction&, const MenuTarget&, const StyledChart&) {
  return false;
}

ChartMenuRow make_menu_row(const ChartAction&, const MenuTarget&, const StyledChart&) {
  return {};
}

std::vector<ChartMenuRow> chart_action_rows(const MenuTarget&, const StyledChart&, ActionFilter) {
  return {};
}

std::vector<ChartMenuRow> chart_menu_rows(const MenuTarget&, const StyledChart&) {
  return {};
}

std::vector<std::vector<ChartMenuRow>> toolbar_row_groups(const MenuTarget&, const StyledChart&) {
  return {};
}

const ChartMenuRow* TextRowWalk::next_text_row() {
  return nullptr;
}

MenuAction entry_command_by_id(std::string_view, const MenuTarget&, const StyledChart&) {
  return {};
}

StyledChart styled_chart(const LoadedChart& chart, const ChartPlot& plot) {
  return StyledChart{chart.data, chart.style, plot};
}

std::uint64_t source_series(const StyledChart& chart) {
  return chart.source_series_count != 0 ? chart.source_series_count : chart.data.series.size();
}

}  // namespace chart
