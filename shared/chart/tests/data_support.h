// Helpers shared by the chart data tests: chart data from a kind and its series, and a style
// holding only annotations.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "chart/data.h"
#include "chart/model.h"

namespace chart::testing {

using Values = std::vector<std::optional<double>>;

// The data of `kind` with `series`, its categories named "C0", "C1", ... as many as the longest
// series has values, or `categories` where that is more.
inline ChartData make(ChartKind kind, std::vector<ChartSeries> series, std::size_t categories = 0) {
  ChartData data;
  data.kind = kind;
  data.series = std::move(series);
  std::size_t count = categories;
  for (const auto& s : data.series)
    count = std::max(count, s.values.size());
  for (std::size_t i = 0; i < count; ++i)
    data.categories.push_back("C" + std::to_string(i));
  return data;
}

inline Style with(std::vector<Annotation> annotations) {
  Style style;
  style.annotations = std::move(annotations);
  return style;
}

}  // namespace chart::testing
