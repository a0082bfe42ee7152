// Label layout of a 300-point labelled scatter chart (the most points the engine labels; the
// goal is under 10 ms), beside the same chart laid out with labels off, and the label pass alone.
// Texts are measured by the estimate.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "chart/label_layout.h"
#include "chart/layout.h"
#include "chart_samples.h"

namespace {

using namespace chart;

const ThemePalette& label_theme = bench_support::sample_theme;
const LayoutSizes label_sizes{720, 400, 14};

// 300 points in three groups, scattered by a fixed linear congruential sequence.
ChartData scatter_300() {
  ChartData data;
  data.kind = ChartKind::scatter;
  data.scatter = ScatterData{};
  data.series = {ChartSeries{"North", {}}, ChartSeries{"South", {}}, ChartSeries{"West", {}}};
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525U + 1013904223U;
    return static_cast<double>(seed >> 8) / static_cast<double>(1U << 24);
  };
  for (int i = 0; i < 300; ++i) {
    const std::uint64_t group = static_cast<std::uint64_t>(i % 3);
    data.categories.push_back("Item " + std::to_string(i + 1));
    data.scatter->x_values.emplace_back(next() * 1000);
    data.scatter->groups.push_back(group);
    for (std::uint64_t s = 0; s < 3; ++s) {
      data.series[s].values.push_back(s == group ? std::optional<double>(next() * 500)
                                                 : std::nullopt);
    }
  }
  return data;
}

void BM_Scatter300Labelled(benchmark::State& state) {
  const ChartData data = scatter_300();
  Style style;
  style.labels = true;
  for (auto _ : state)
    benchmark::DoNotOptimize(layout_with_other(data, label_theme, style, label_sizes));
}
BENCHMARK(BM_Scatter300Labelled)->Unit(benchmark::kMillisecond);

void BM_Scatter300LabelsOff(benchmark::State& state) {
  const ChartData data = scatter_300();
  Style style;
  style.labels = false;
  for (auto _ : state)
    benchmark::DoNotOptimize(layout_with_other(data, label_theme, style, label_sizes));
}
BENCHMARK(BM_Scatter300LabelsOff)->Unit(benchmark::kMillisecond);

void BM_Scatter300LabelPassAlone(benchmark::State& state) {
  const ChartData data = scatter_300();
  Style style;
  style.labels = true;
  ChartPlot plot = layout_with_other(data, label_theme, style, label_sizes);
  const ChartMetrics metrics{label_sizes.width, label_sizes.height, label_sizes.font_size};
  for (auto _ : state) {
    layout_labels(plot, data, style, metrics);
    benchmark::DoNotOptimize(plot.scatter->placed_labels.data());
  }
}
BENCHMARK(BM_Scatter300LabelPassAlone)->Unit(benchmark::kMillisecond);

}  // namespace
