// Laying charts out: a 4-series x 12-category clustered column chart with labels on (the goal
// is under 50 microseconds), and each kind's sample chart. Texts are measured by the estimate.
#include <benchmark/benchmark.h>

#include "chart/family.h"
#include "chart/layout.h"
#include "chart_samples.h"

namespace {

using namespace chart;

const ThemePalette& theme = bench_support::sample_theme;
const LayoutSizes sizes{480, 300, 14};

ChartData clustered_4x12() {
  return bench_support::regions_by_month(ChartKind::clustered);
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
