// Laying charts out: a 4-series x 12-category clustered column chart with labels on (the goal
// is under 50 microseconds), and each kind's sample chart. Texts are measured by the estimate.
#include <benchmark/benchmark.h>

#include "chart/family.h"
#include "chart/layout.h"

namespace {

using namespace chart;

const ThemePalette theme{{{0, 0, 0},
                          {255, 255, 255},
                          {40, 52, 70},
                          {236, 234, 228},
                          {15, 107, 102},
                          {79, 154, 148},
                          {168, 208, 203},
                          {214, 120, 40},
                          {120, 90, 160},
                          {200, 60, 60}}};
const LayoutSizes sizes{480, 300, 14};

ChartData clustered_4x12() {
  ChartData data;
  data.kind = ChartKind::clustered;
  const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (const char* m : months)
    data.categories.emplace_back(m);
  for (int s = 0; s < 4; ++s) {
    ChartSeries series{"Region " + std::to_string(s + 1), {}};
    for (int c = 0; c < 12; ++c)
      series.values.emplace_back(100.0 + 37.5 * s + 11.25 * c - (c % 3) * 19.0);
    data.series.push_back(std::move(series));
  }
  return data;
}

void BM_Clustered4x12WithLabels(benchmark::State& state) {
  const ChartData data = clustered_4x12();
  Style style;
  style.labels = true;
  style.value_axis = true;
  for (auto _ : state)
    benchmark::DoNotOptimize(layout_with_other(data, theme, style, sizes));
}
BENCHMARK(BM_Clustered4x12WithLabels);

ChartData sample(ChartKind kind) {
  if (kind != ChartKind::waterfall) return family_of(kind).sample_sheet();
  ChartData data;
  data.kind = kind;
  data.categories = {"2025", "Price", "Volume", "Costs", "2026"};
  data.series = {ChartSeries{"Profit", {120.0, 30.0, 18.0, -25.0, std::nullopt}}};
  data.totals = {TotalPair{4, 0}};
  return data;
}

void BM_Sample(benchmark::State& state) {
  const auto kind = static_cast<ChartKind>(state.range(0));
  state.SetLabel(std::string(family_of(kind).id()));
  const ChartData data = sample(kind);
  const Style style;
  for (auto _ : state)
    benchmark::DoNotOptimize(layout_with_other(data, theme, style, sizes));
}
BENCHMARK(BM_Sample)->DenseRange(0, static_cast<int>(chart_kind_count) - 1);

}  // namespace
