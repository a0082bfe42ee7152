// Laying a chart out: its data and stored style turned into the laid-out `ChartPlot`.
//
// Every consumer of a laid-out chart calls `layout_with_other`; it folds the series beyond the
// style's "other" count into one "Other" series where the kind allows it and runs the layout
// steps in their fixed order: the family's plot, conditional colour rules, label text contrast,
// fixed plot box, value scale, plot and legend geometry, typed labels, label texts, the axis
// break squeeze and last the label layout.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chart/data.h"
#include "chart/measure.h"
#include "chart/metrics.h"
#include "chart/model.h"
#include "chart/plot.h"

namespace chart {

// The chart frame and the chart font size, points.
using LayoutSizes = ChartMetrics;

ChartPlot layout_with_other(const ChartData& data, const ThemePalette& theme, const Style& style,
                            const LayoutSizes& sizes);
ChartPlot layout_with_default_style(const ChartData& data, const ThemePalette& theme,
                                    const LayoutSizes& sizes);
// The layout steps on data already folded; reached through `layout_with_other`.
ChartPlot layout_chart(const ChartData& data, const ThemePalette& theme, const Style& style,
                       const LayoutSizes& sizes);

// The value-axis range in force: absent for pies, the given scale when present, else a rounded
// range that holds the primary axis's data with a margin.
std::optional<ValueRange> plot_value_scale(const ChartData& data,
                                           const std::vector<std::uint64_t>& second,
                                           const std::optional<ValueRange>& scale);

// The label text of every value of every series.
std::vector<std::vector<std::string>> series_label_texts(const Style& style, const ChartData& data);

// Whether the categories form a date axis; never for waterfalls, scatter and bubble charts.
std::optional<DateAxisFacts> detect_date_axis(const ChartData& data, bool switched_off);

// ---- geometry ----

// The magnitude rounded half away from zero, grouped in threes with ",", with a leading "-".
std::string axis_number_text(double value);
// The room the value axis's labels take: 0 without a range.
float value_axis_label_width(const std::optional<ValueRange>& range, float font_size);
// The lines a category text wraps to within the width limit; at least 1.
std::uint32_t wrapped_line_count(float font_size, float limit, std::string_view text);
// The number of category slots: date units from first to last date plus 1 on a date axis, else
// the category count, at least 1.
double category_slots(const ChartPlot& plot, std::size_t categories);
// The plot area, legend and doughnut title geometry (writes plot_box and the pie block's boxes).
void place_plot_and_legend(ChartPlot& plot, const ChartData& data, const Style& style,
                           const LayoutSizes& sizes);

}  // namespace chart
