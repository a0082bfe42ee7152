// One chart command end to end over the in-memory host (read back, sync, apply, compare, lay
// out, build, paste) on a 4-series x 12-category clustered chart, beside the package build alone
// for the same chart: the interpreter's share is the ratio of the two medians.
#include <benchmark/benchmark.h>

#include <string>

#include "chart/build.h"
#include "chart/facts.h"
#include "chart/interpreter.h"
#include "chart/metrics.h"
#include "chart/testing/fake_host.h"
#include "chart_samples.h"

namespace {

using bench_support::clustered_data;

constexpr chart::ChartId first_id = 7;

struct Slide {
  chart::testing::FakeHost host;
  chart::ChartData data = clustered_data();
  chart::ChartId id = first_id;

  Slide() {
    chart::reset_theme_font_cache_for_testing();
    host.add_chart(id, data, {100, 80, 480, 300},
                   chart::write_tag(chart::chart_facts(data, chart::Style{})));
  }
  // Keeps the fake slide from growing: one chart and no kept packages or log lines.
  void settle(chart::ChartId now) {
    id = now;
    host.pasted.clear();
    host.log.clear();
    host.drawn.clear();
  }
};

void BM_ApplyChartCommandGap(benchmark::State& state) {
  Slide slide;
  for (auto _ : state) {
    auto applied = chart::apply_chart_command(slide.host, static_cast<std::uint32_t>(slide.id),
                                              chart::ChartCommand{chart::ChartCommand::Gap{150}});
    if (!applied) {
      state.SkipWithError(applied.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(applied->chart);
    slide.settle(static_cast<chart::ChartId>(applied->shape));
  }
}
BENCHMARK(BM_ApplyChartCommandGap)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly();

void BM_BuildChartPackage(benchmark::State& state) {
  Slide slide;
  chart::Style style;
  style.gap = 150;
  const chart::Tag tag = chart::chart_facts(slide.data, style);
  for (auto _ : state) {
    auto built =
        chart::build_chart_package(slide.host, slide.id, slide.data, tag, std::nullopt, nullptr);
    if (!built) {
      state.SkipWithError(built.error().c_str());
      break;
    }
    slide.settle(*built);
  }
}
BENCHMARK(BM_BuildChartPackage)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly();

}  // namespace
