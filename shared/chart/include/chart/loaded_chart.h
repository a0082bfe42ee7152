// The record of one chart that the toolbar, its menus, the overlay and the drag handles work on:
// the chart's style, the data as the chart draws it, the name and resolved colour of every
// series, the label font size and the theme fonts, and the facts the toolbar shows.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chart/data.h"
#include "chart/host.h"
#include "chart/model.h"
#include "chart/plot.h"

namespace chart {

struct LoadedSeries {
  std::string name;
  Rgb color{};
  bool operator==(const LoadedSeries&) const = default;
};

struct LoadedChart {
  Style style;
  std::optional<double> slot_a;         // left unset by `build_loaded_chart`
  std::optional<std::uint64_t> slot_b;  // left unset by `build_loaded_chart`
  std::vector<LoadedSeries> series;
  ChartData data;  // as drawn: with the style's "other" folding applied
  std::optional<std::uint32_t> gap;
  std::shared_ptr<const ThemeFonts> fonts;
  std::uint64_t series_count = 0;  // of the data as read, before folding
  double largest_value = 0;
  float label_font_size = 14;
  bool has_tag = false;
  bool legend_box = false;
  bool data_edited = false;
  ChartKind kind = ChartKind::clustered;
};

// Never fails. `theme` is the deck's ten theme colours in slot order; the label font size is
// `base_font_size` of the master text sizes (chart/metrics.h).
LoadedChart build_loaded_chart(const ChartData& data, const std::optional<Tag>& tag,
                               const ThemePalette& theme, float label_font_size,
                               std::shared_ptr<const ThemeFonts> fonts);

}  // namespace chart
