// Chart data and the theme the chart benchmarks share.
#pragma once

#include <string>
#include <utility>

#include "chart/data.h"
#include "chart/plot.h"

namespace bench_support {

// A ten-colour theme: dark and light text and background, then six accents.
inline const chart::ThemePalette sample_theme{{{0, 0, 0},
                                               {255, 255, 255},
                                               {40, 52, 70},
                                               {236, 234, 228},
                                               {15, 107, 102},
                                               {79, 154, 148},
                                               {168, 208, 203},
                                               {214, 120, 40},
                                               {120, 90, 160},
                                               {200, 60, 60}}};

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

// Twelve months of four regions, with a dip every third month, as a chart of the kind.
inline chart::ChartData regions_by_month(chart::ChartKind kind) {
  chart::ChartData data;
  data.kind = kind;
  const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (const char* m : months)
    data.categories.emplace_back(m);
  for (int s = 0; s < 4; ++s) {
    chart::ChartSeries series{"Region " + std::to_string(s + 1), {}};
    for (int c = 0; c < 12; ++c)
      series.values.emplace_back(100.0 + 37.5 * s + 11.25 * c - (c % 3) * 19.0);
    data.series.push_back(std::move(series));
  }
  return data;
}

}  // namespace bench_support
