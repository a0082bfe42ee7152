// The annotation layout of a 4-series x 12-category stacked column chart with totals, a growth
// rate and two level lines (with the series names beside it), beside the same chart with its
// annotations off (the names alone). Texts are measured by the estimate.
#include <benchmark/benchmark.h>

#include "chart/annotation_layout.h"

namespace {

using namespace chart;

ChartData stacked_4x12() {
  ChartData data;
  data.kind = ChartKind::stacked;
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

PlotGeometry plot() {
  PlotGeometry g;
  g.left = 60;
  g.top = 40;
  g.width = 420;
  g.height = 260;
  g.category_count = 12;
  g.value_min = 0;
  g.value_max = 1400;
  return g;
}

void BM_Stacked4x12Annotations(benchmark::State& state) {
  const ChartData data = stacked_4x12();
  Style style;
  style.annotations = {Annotation{Annotation::Totals{}}, Annotation{Annotation::SeriesCagr{0, 11}},
                       Annotation{Annotation::Value{600, 0}},
                       Annotation{Annotation::Value{900, 0}}};
  const PlotGeometry g = plot();
  for (auto _ : state)
    benchmark::DoNotOptimize(layout_annotations(data, style, g, 12, {}));
}
BENCHMARK(BM_Stacked4x12Annotations);

void BM_Stacked4x12NamesOnly(benchmark::State& state) {
  const ChartData data = stacked_4x12();
  const PlotGeometry g = plot();
  for (auto _ : state)
    benchmark::DoNotOptimize(layout_annotations(data, Style{}, g, 12, {}));
}
BENCHMARK(BM_Stacked4x12NamesOnly);

}  // namespace
