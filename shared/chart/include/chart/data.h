// A chart's data as the chart model sees it, and its fingerprint.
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

struct Series {
  std::string name;
  std::vector<std::optional<double>> values;  // one per category; none where the cell is empty
  bool operator==(const Series&) const = default;
};

// The x/size/group/label columns of a scatter or bubble chart, one item per data row.
struct ScatterBlock {
  std::vector<std::optional<double>> x;
  std::vector<std::optional<double>> sizes;
  std::vector<std::uint64_t> groups;
  std::vector<std::string> labels;
  bool operator==(const ScatterBlock&) const = default;
};

struct ChartData {
  std::vector<std::string> categories;
  std::vector<Series> series;
  std::vector<TotalPair> totals;
  std::optional<ScatterBlock> scatter;
  ChartKind kind = ChartKind::clustered;
  bool operator==(const ChartData&) const = default;
};

// 64-bit FNV-1a over the categories, series, totals and scatter block (not the kind), as 16
// lower-case hexadecimal digits.
std::string data_fingerprint(const ChartData& data);

}  // namespace chart
