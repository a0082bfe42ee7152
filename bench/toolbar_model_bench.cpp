// The chart toolbar brought up to date for a newly selected series of a 6-series x 24-category
// clustered chart, as a click on another series does it: the catalog's rows for the target with
// their states and choices, the lines of buttons handed to the window (`set_button_groups`) and
// one rendered frame at scale 1. Goal: median under 5 ms. Reported beside it: the render of the
// unchanged toolbar, so that the ratio of the two medians is what the new selection costs.
#include <benchmark/benchmark.h>

#include <memory>

#include "toolbar_window.h"

namespace {

using chart::HitTarget;

// The toolbar of a 6 x 24 chart, the first series selected.
struct Toolbar : bench_support::ToolbarWindow {
  Toolbar() {
    pane_ui::refresh_toolbar_model(*model, bench_support::toolbar_chart(6, 24));
    select(0);
  }
  void select(std::uint64_t series) {
    pane_ui::set_toolbar_selection(*model, {HitTarget{HitTarget::Series{series}}});
    pane_ui::set_button_groups(*model);
    window->render(1.0);
  }
};

void BM_ToolbarForANewlySelectedSeries(benchmark::State& state) {
  Toolbar toolbar;
  std::uint64_t series = 0;
  for (auto _ : state) {
    series = (series + 1) % 6;
    toolbar.select(series);
  }
}
BENCHMARK(BM_ToolbarForANewlySelectedSeries)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly();

void BM_UnchangedToolbarRender(benchmark::State& state) {
  Toolbar toolbar;
  for (auto _ : state)
    toolbar.window->render(1.0);
}
BENCHMARK(BM_UnchangedToolbarRender)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly();

}  // namespace
