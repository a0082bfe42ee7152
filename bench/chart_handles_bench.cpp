// One pointer move during a gap drag (goal: median under 50 µs) beside a rebuild of the handle
// model for the same chart, a 4-series x 12-category clustered chart on a 480 x 300 point plot.
#include <benchmark/benchmark.h>

#include "chart/facts.h"
#include "chart/handles.h"
#include "chart_samples.h"

namespace {

chart::LoadedChart sample_chart() {
  const chart::ChartData data = bench_support::clustered_data();
  const chart::Tag tag = chart::chart_facts(data, chart::Style{});
  return chart::build_loaded_chart(data, tag, chart::ThemePalette{}, 14, nullptr);
}

chart::PlotFrame sample_frame() {
  chart::PlotFrame frame;
  frame.left = 120;
  frame.top = 90;
  frame.width = 480;
  frame.height = 300;
  frame.value_min = 0;
  frame.value_max = 200;
  frame.category_count = 12;
  return frame;
}

void gap_drag_move(benchmark::State& state) {
  const chart::HandleModel model = *chart::build_handle_model(sample_chart(), sample_frame(), 0.75);
  chart::GripId held;
  held.kind = chart::grip::gap;
  double x = 150;
  for (auto _ : state) {
    x = x < 160 ? x + 0.5 : 150;  // the pointer keeps moving
    auto outcome = chart::grip_drag_outcome(model, held, x, 200);
    benchmark::DoNotOptimize(outcome);
  }
}
BENCHMARK(gap_drag_move);

void handle_model_rebuild(benchmark::State& state) {
  const chart::LoadedChart chart = sample_chart();
  const chart::PlotFrame frame = sample_frame();
  for (auto _ : state) {
    auto model = chart::build_handle_model(chart, frame, 0.75);
    benchmark::DoNotOptimize(model);
  }
}
BENCHMARK(handle_model_rebuild);

}  // namespace
