// The annotation layout of a 4-series x 12-category stacked column chart with totals, a growth
// rate and two level lines (with the series names beside it), beside the same chart with its
// annotations off (the names alone). Texts are measured by the estimate.
#include <benchmark/benchmark.h>

#include "chart/annotation_layout.h"
#include "chart_samples.h"

namespace {

using namespace chart;

ChartData stacked_4x12() {
  return bench_support::regions_by_month(ChartKind::stacked);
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
