// The annotate menu rebuilt for a hover change over its choices, as the toolbar does it on every
// callback of the panel: a 4-series × 12-category clustered chart carrying three annotations,
// its choice rows with their values, the rows of the annotations on the chart, the captions and
// the preview (bars, zones, paths, labels), written into the toolbar window's lists. Goal:
// median under 2 ms. Reported beside it: the chart's annotation items with the hovered choice's
// annotation added (`annotation_items_with`) alone, so the ratio of the two medians is what the
// menu costs over one computation of the items.

// The chart engine's handle header comes before the toolkit's, whose keywords it would trip.
#include "chart/handles.h"

#include <benchmark/benchmark.h>

#include <memory>

#include "chart_samples.h"
#include "desktop/desktop.h"
#include "pane_ui/annotate_menu.h"
#include "pane_ui/chart_toolbar_window.h"
#include "pane_ui/pane_platform.h"
#include "pane_ui/toolbar_model.h"

namespace {

using chart::Annotation;

struct AnnotateMenu {
  desktop::SimDesktop desk;
  std::shared_ptr<pane_ui::ChartToolbarWindow> window;
  std::shared_ptr<pane_ui::ToolbarModel> model;

  AnnotateMenu() {
    pane_ui::install_pane_platform();
    desktop::install(&desk);
    desk.clock().set(1000);
    window = std::move(*pane_ui::ChartToolbarWindow::create());
    model = pane_ui::make_toolbar_model(window);
    corvella::core::ThemePalette theme{};
    for (std::size_t i = 0; i < theme.size(); ++i)
      theme[i] = corvella::core::Rgb{static_cast<std::uint8_t>(20 * i), 90, 160};
    auto chart = std::make_shared<pane_ui::ToolbarChart>(
        *pane_ui::toolbar_chart_from_data(bench_support::clustered_data(4, 12), theme));
    chart->loaded.has_tag = true;
    chart->loaded.style.annotations = {
        Annotation{Annotation::Cagr{0, 11, 0}}, Annotation{Annotation::Average{1}},
        Annotation{Annotation::Difference{2, 8, chart::DifferenceMode::percent, 2}}};
    pane_ui::refresh_toolbar_model(*model, chart);
    window->open_annotate_menu();
    pane_ui::annotate_menu_model(model->annotation, *window);
    window->render(1.0);
  }
  ~AnnotateMenu() {
    model.reset();
    window.reset();
    pane_ui::update_toolkit();
    desktop::install(nullptr);
  }
};

void BM_AnnotateMenuOnAHoverChange(benchmark::State& state) {
  AnnotateMenu menu;
  std::uint8_t chosen = 1;
  for (auto _ : state) {
    chosen = chosen == 1 ? 3 : 1;
    menu.model->annotation.chosen = chosen;
    pane_ui::annotate_menu_model(menu.model->annotation, *menu.window);
  }
}
BENCHMARK(BM_AnnotateMenuOnAHoverChange)->Unit(benchmark::kMillisecond);

void BM_AnnotationItemsWithAlone(benchmark::State& state) {
  AnnotateMenu menu;
  std::uint8_t chosen = 1;
  for (auto _ : state) {
    chosen = chosen == 1 ? 3 : 1;
    menu.model->annotation.chosen = chosen;
    auto items =
        chart::annotation_items_with(menu.model->annotation.chart->loaded,
                                     pane_ui::choice_annotation(menu.model->annotation, chosen));
    benchmark::DoNotOptimize(items);
  }
}
BENCHMARK(BM_AnnotationItemsWithAlone)->Unit(benchmark::kMillisecond);

}  // namespace
