// A chart's data: category texts, named series of optional numbers, a waterfall's total cells
// and the per-row values of a scatter or bubble chart; and its fingerprint.
//
// Lists are never padded: an index at or beyond the end of a list reads as an absent number (an
// empty cell, which is not 0). Operations that change data return a new record.
//
// The stored `Tag` keeps the fingerprint of the data the chart was last drawn from; comparing
// it with the fingerprint of the data on the slide tells whether the data was changed outside
// the program. The fingerprint serves change detection only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chart/model.h"

namespace chart {

struct ChartSeries {
  std::string name;
  std::vector<std::optional<double>> values;  // one per category; none where the cell is empty
  bool operator==(const ChartSeries&) const = default;
};

// The x/size/group/label columns of a scatter or bubble chart, one item per data row. A row's y
// is the value at that row of the series its group names.
struct ScatterData {
  std::vector<std::optional<double>> x_values;
  std::vector<std::optional<double>> sizes;
  std::vector<std::uint64_t> groups;
  std::vector<std::string> labels;  // the second label text ("Label 2")
  bool operator==(const ScatterData&) const = default;
};

struct ChartData {
  std::vector<std::string> categories;
  std::vector<ChartSeries> series;
  std::vector<TotalPair> totals;  // waterfall cells computed as totals: (row, series)
  std::optional<ScatterData> scatter;
  ChartKind kind = ChartKind::clustered;
  // The number format the chart's workbook shows its date categories in ("" none: the date
  // axis takes a format chosen from the dates).
  std::string date_code;
  bool operator==(const ChartData&) const = default;
};

// Entry `index` of a list, absent beyond its end.
std::optional<double> value_at(const std::vector<std::optional<double>>& values, std::size_t index);
// The value of series `series` at row `row`; absent when either is out of range.
std::optional<double> series_value(const ChartData& data, std::size_t series, std::size_t row);

// A deep copy; nothing is normalised.
ChartData clone_chart_data(const ChartData& data);

// The first `shown` series (at most the series count) followed by one series named "Other" that
// holds per category the sum of the remaining series' present values, added in series order from
// -0.0; empty where none of them holds a value.
ChartData data_with_other(const ChartData& data, std::size_t shown);

// The data as the chart shows it under the style's `other` setting: only the stacked and 100 %
// column and bar layouts with more than n series fold series into "Other".
ChartData apply_other_setting(const ChartData& data, std::optional<std::uint64_t> other);

// One point of a scatter or bubble chart read by the rules above.
struct ScatterPoint {
  std::optional<double> x;
  std::optional<double> y;
  std::optional<double> size;
  std::string name;
  std::string label;  // the second label text
  std::uint64_t group = 0;
  bool operator==(const ScatterPoint&) const = default;
};

// One point per category row.
std::vector<ScatterPoint> scatter_points(const ChartData& data);

// 64-bit FNV-1a over the categories, series, totals and scatter block (not the kind), as 16
// lower-case hexadecimal digits.
std::string data_fingerprint(const ChartData& data);

}  // namespace chart
