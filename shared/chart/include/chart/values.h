// Facts of a chart's data that do not depend on any label: the values annotations compute with,
// the extent the plot must show, shares and slice angles, and copies of the data reduced to the
// series of one value axis.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "chart/data.h"

namespace chart {

// How a kind places its values: the column and bar kinds by their grouping (0 clustered,
// 1 stacked, 2 100 %), every other kind by its own number (line 6, waterfall 7, ...).
enum class ValueLayout : std::uint8_t {
  clustered = 0,
  stacked = 1,
  percent = 2,
  line = 6,
  waterfall = 7,
  area = 8,
  area100 = 9,
  pie = 10,
  doughnut = 11,
  scatter = 12,
  bubble = 13,
};
ValueLayout value_layout(ChartKind kind);

// Whether the kind stacks its series.
bool kind_stacks(ChartKind kind);

// Per category: the value annotations compute with, the top of what is drawn and the number
// shown as the total.
struct AnnotationValues {
  std::vector<double> values;
  std::vector<double> tops;
  std::vector<double> totals;
  bool operator==(const AnnotationValues&) const = default;
};

AnnotationValues annotation_values(const ChartData& data, std::size_t series);

// Per category row in [first, last): the sum over all series, absent values counting as 0, added
// in series order from -0.0.
std::vector<double> category_sums(const ChartData& data, std::size_t first, std::size_t last);

// (smallest, largest) value the plot shows for the kind; always contains 0.
std::pair<double, double> value_extent(const ChartData& data);

// The share of one value in its total (the series' positive values for a pie, the category's
// positive values otherwise); none when the value is absent or the total is not above 0.
std::optional<double> value_share(const ChartData& data, std::size_t series, std::size_t category);

// (start, end) in degrees per category, from the first series.
std::vector<std::pair<double, double>> slice_angles(const ChartData& data, double start);

// A copy in which only the listed series keep their values.
ChartData data_keeping_series(const ChartData& data, const std::vector<std::uint64_t>& series);
// A copy in which the listed series lose their values.
ChartData data_without_series(const ChartData& data, const std::vector<std::uint64_t>& series);

// A copy with the listed series' values brought onto the first axis's scale.
ChartData data_for_label_layout(const ChartData& data, const std::vector<std::uint64_t>& second,
                                std::pair<double, double> first_range,
                                std::pair<double, double> second_range);

}  // namespace chart
