// Chart data the chart benchmarks share.
#pragma once

#include <string>

#include "chart/data.h"

namespace bench_support {

// A clustered chart with distinct values, 4 series x 12 categories unless told otherwise.
inline chart::ChartData clustered_data(int series_count = 4, int category_count = 12) {
  chart::ChartData data;
  data.kind = chart::ChartKind::clustered;
  for (int c = 0; c < category_count; ++c)
    data.categories.push_back("Month " + std::to_string(c + 1));
  for (int s = 0; s < series_count; ++s) {
    chart::ChartSeries series{"Series " + std::to_string(s + 1), {}};
    for (int c = 0; c < category_count; ++c)
      series.values.emplace_back(100.0 + 17.5 * s + 3.25 * c);
    data.series.push_back(std::move(series));
  }
  return data;
}

}  // namespace bench_support
