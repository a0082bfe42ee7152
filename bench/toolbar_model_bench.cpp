// The chart toolbar brought up to date for a newly selected series of a 6-series x 24-category
// clustered chart, as a click on another series does it: the catalog's rows for the target with
// their states and choices, the lines of buttons handed to the window (`set_button_groups`) and
// one rendered frame at scale 1. Goal: median under 5 ms. Reported beside it: the render of the
// unchanged toolbar, so that the ratio of the two medians is what the new selection costs.
#include <benchmark/benchmark.h>

#include <memory>

#include "chart_samples.h"
#include "desktop/desktop.h"
#include "pane_ui/chart_toolbar_window.h"
#include "pane_ui/pane_platform.h"
#include "pane_ui/toolbar_model.h"

namespace {

using chart::HitTarget;

struct Toolbar {
  desktop::SimDesktop desk;
  std::shared_ptr<pane_ui::ChartToolbarWindow> window;
  std::shared_ptr<pane_ui::ToolbarModel> model;

  Toolbar() {
    pane_ui::install_pane_platform();
    desktop::install(&desk);
    desk.clock().set(1000);
    window = std::move(*pane_ui::ChartToolbarWindow::create());
    model = pane_ui::make_toolbar_model(window);
    corvella::core::ThemePalette theme{};
    for (std::size_t i = 0; i < theme.size(); ++i)
      theme[i] = corvella::core::Rgb{static_cast<std::uint8_t>(20 * i), 90, 160};
    pane_ui::refresh_toolbar_model(
        *model, pane_ui::toolbar_chart_from_data(bench_support::clustered_data(6, 24), theme));
    select(0);
  }
  ~Toolbar() {
    model.reset();
    window.reset();
    pane_ui::update_toolkit();
    desktop::install(nullptr);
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
