// Value-axis ranges and annotation room.
#include "chart/axis.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "chart/annotate.h"
#include "chart/family.h"
#include "chart/values.h"

namespace chart {

namespace {

ValueRange nice_of_data(const ChartData& data) {
  const auto [lowest, highest] = value_extent(data);
  return nice_value_range(lowest, highest);
}

// Within 1e-9 of the nearest whole number, halves rounding away from zero.
bool near_whole(double x) {
  return std::fabs(x - std::round(x)) <= 1e-9;
}

bool is_percent_column_or_bar(ChartKind kind) {
  return value_layout(kind) == ValueLayout::percent;
}

}  // namespace

ValueRange nice_value_range(double lowest, double highest) {
  const double lo = std::min(lowest, 0.0);
  const double hi = std::max(highest, 0.0);
  const double span = hi - lo;
  if (!std::isfinite(span) || !(span > 0)) return {0, 1, std::nullopt};
  const double rough = span / 5;
  const double p = std::pow(10.0, std::floor(std::log10(rough)));
  const double r = rough / p;
  const double factor = r <= 1 ? 1 : r <= 2 ? 2 : r <= 5 ? 5 : 10;
  const double unit = p * factor;
  ValueRange range{0, 0, std::nullopt};
  if (lo < 0) range.min = -unit * std::ceil((0.05 * span - lo) / unit);
  if (hi > 0) range.max = unit * std::ceil((hi + 0.05 * span) / unit);
  // Near the largest double the rounded bound overflows; the data's own bound stands then.
  if (!std::isfinite(range.min)) range.min = lo;
  if (!std::isfinite(range.max)) range.max = hi;
  return range;
}

ValueRange align_axis_top(ValueRange range) {
  for (int pass = 0; pass < 100; ++pass) {
    const double span = range.max - range.min;
    std::optional<double> misfit;
    for (int j = -12; j <= 12 && !misfit; ++j) {
      for (double m : {1.0, 2.0, 5.0}) {
        const double unit = m * std::pow(10.0, j);
        const double intervals = span / unit;
        if (intervals < 4.999999999 || intervals > 10.000000001) continue;
        if (!near_whole(range.max / unit) || !near_whole(range.min / unit)) {
          misfit = unit;
          break;
        }
      }
    }
    if (!misfit) break;
    const double raised = *misfit * (std::floor(range.max / *misfit) + 1);
    if (!std::isfinite(raised)) break;
    range.max = raised;
  }
  return range;
}

std::optional<ValueRange> annotation_extent(const ChartData& data, const Style& style) {
  const std::vector<AnnotationItem> items = chart_annotations(data, style);
  if (items.empty()) return std::nullopt;
  double lo = 0, hi = 1;
  if (!is_percent_column_or_bar(data.kind)) {
    const auto [smallest, largest] = value_extent(data_without_series(data, style.axes.second));
    lo = std::min(smallest, 0.0);
    hi = largest;
  }
  for (const auto& item : items)
    for (double y : item.ys)
      if (!std::isnan(y)) hi = std::max(hi, y);
  return align_axis_top(nice_value_range(lo, hi));
}

std::optional<ValueRange> auto_value_axis(const ChartData& data, const Style& style) {
  std::optional<ValueRange> extent = annotation_extent(data, style);
  const bool needs_range =
      data.kind == ChartKind::waterfall || !style.axes.second.empty() || style.axes.cut.has_value();
  if (!needs_range || extent) return extent;
  return nice_of_data(data_without_series(data, style.axes.second));
}

float annotation_headroom(const ChartData& data, const Style& style) {
  const std::size_t categories = data.categories.size();
  const auto ends_at_last = [&](std::uint64_t from, std::uint64_t to) {
    return std::max(from, to) + 1 == categories;
  };
  bool asks = false;
  for (const auto& annotation : annotation_list(data, style)) {
    std::visit(
        [&](const auto& a) {
          using T = std::decay_t<decltype(a)>;
          if constexpr (std::is_same_v<T, Annotation::Level> ||
                        std::is_same_v<T, Annotation::Value> ||
                        std::is_same_v<T, Annotation::Average>)
            asks = true;
          else if constexpr (std::is_same_v<T, Annotation::LevelDifference> ||
                             std::is_same_v<T, Annotation::SeriesCagr>)
            asks = asks || ends_at_last(a.from, a.to);
        },
        annotation.kind);
  }
  return asks && !family_of(data.kind).horizontal() ? 0.13f : 0.0f;
}

std::pair<ValueRange, ValueRange> value_axis_range(const ChartData& data, const Axes& axes,
                                                   const std::optional<ValueRange>& primary,
                                                   const std::optional<ValueRange>& secondary) {
  ValueRange first = primary ? *primary : nice_of_data(data_without_series(data, axes.second));
  ValueRange second;
  if (secondary)
    second = *secondary;
  else if (axes.second_scale)
    second = {(*axes.second_scale)[0], (*axes.second_scale)[1], std::nullopt};
  else
    second = nice_of_data(data_keeping_series(data, axes.second));
  return {first, second};
}

double largest_bubble_size(const ChartData& data) {
  double largest = 0;
  for (const auto& point : scatter_points(data))
    if (point.size && !std::isnan(*point.size)) largest = std::max(largest, *point.size);
  return std::max(largest, std::numeric_limits<double>::min());
}

}  // namespace chart
