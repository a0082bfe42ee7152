// The short choice menus of the chart menu: the chart type, one text size step smaller or
// larger, the doughnut's centre title, where the legend shows and what the value labels say.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "chart/family.h"
#include "chart/menu.h"
#include "chart/model.h"
#include "chart/scatter_menu.h"
#include "chart/styled_chart.h"

namespace chart {

// The text sizes the size steps move along, points.
std::span<const float> text_size_ladder();

// Where the series names show: above the plot, beside their series, nowhere.
enum class LegendMode : std::uint8_t { above = 0, beside = 1, none = 2 };
// The mode a chart shows, from its kind, its series count and the stored setting.
LegendMode effective_legend_mode(const StyledChart& chart);

// The items of the choice entries.
std::vector<ChartMenuItem> kind_items(const MenuTarget& target, const StyledChart& chart);
std::vector<ChartMenuItem> font_size_items(const MenuTarget& target, const StyledChart& chart);
std::vector<ChartMenuItem> centre_title_items(const MenuTarget& target, const StyledChart& chart);
std::vector<ChartMenuItem> legend_items(const MenuTarget& target, const StyledChart& chart);
std::vector<ChartMenuItem> label_content_items(const MenuTarget& target, const StyledChart& chart);

}  // namespace chart
