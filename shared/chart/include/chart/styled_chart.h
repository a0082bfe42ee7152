// The chart record every chart-menu and toolbar entry reads: the chart's data as drawn, its
// style and laid-out plot, and the facts the toolbar keeps beside them (whether the chart carries
// a stored model, the effective gap, the series before the Other series is formed, the resolved
// series, the theme fonts and the host's fonts, where the pointer stood).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "chart/data.h"
#include "chart/host.h"
#include "chart/loaded_chart.h"
#include "chart/model.h"
#include "chart/plot.h"
#include "chart/scatter_menu.h"

namespace chart {

struct StyledChart {
  const ChartData& data;  // as drawn: with the Other series folded in
  const Style& style;
  const ChartPlot& plot;
  bool has_model = true;  // the chart carries a stored model; otherwise only data rows apply
  // The gap between columns in percent of their width; none when the family has no gap.
  std::optional<std::int32_t> gap;
  // The series of the data before the Other series is formed; 0 reads as the drawn count.
  std::uint64_t source_series_count = 0;
  std::span<const LoadedSeries> series;  // name and resolved colour of each drawn series
  const ThemeFonts* fonts = nullptr;     // heading and body font, and the host's font list
  bool axes_shown = true;
  // Where the pointer stood when the menu opened: a value along the value axis, a position in
  // category units with category i centred at i + 1.
  std::optional<double> pointer_value;
  std::optional<double> pointer_category;
};

// A view of a loaded chart and its plot; the gap is the loaded chart's (or the family default),
// the has-model flag its tag's.
StyledChart styled_chart(const LoadedChart& chart, const ChartPlot& plot);
// The view refers to both: neither may be a temporary.
StyledChart styled_chart(LoadedChart&&, const ChartPlot&) = delete;
StyledChart styled_chart(const LoadedChart&, ChartPlot&&) = delete;
StyledChart styled_chart(LoadedChart&&, ChartPlot&&) = delete;

// The number of series the chart's data held before the Other series was formed.
std::uint64_t source_series(const StyledChart& chart);

}  // namespace chart
