// The value-axis range a chart gets when the user fixed none, with the one nice-number rule
// every automatic bound goes through, and the room a chart's annotations need.
#pragma once

#include <optional>
#include <utility>

#include "chart/data.h"
#include "chart/model.h"
#include "chart/plot.h"

namespace chart {

// Bounds from the smallest and largest value: always containing 0, at the next multiple of a
// 1-2-5 unit (a fifth of the span, rounded up) beyond the values plus five percent of the span;
// 0..1 when the span is not a finite number above zero.
ValueRange nice_value_range(double lowest, double highest);
// Raises the maximum until every unit giving five to ten intervals divides both bounds.
ValueRange align_axis_top(ValueRange range);
std::optional<ValueRange> annotation_extent(const ChartData& data, const Style& style);
std::optional<ValueRange> auto_value_axis(const ChartData& data, const Style& style);
// 0.13 when an annotation stands right of the last category on an upright chart, else 0.
float annotation_headroom(const ChartData& data, const Style& style);
// The primary and secondary value-axis ranges of a chart with series on a second axis.
std::pair<ValueRange, ValueRange> value_axis_range(const ChartData& data, const Axes& axes,
                                                   const std::optional<ValueRange>& primary,
                                                   const std::optional<ValueRange>& secondary);
double largest_bubble_size(const ChartData& data);

}  // namespace chart
