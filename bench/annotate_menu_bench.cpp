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

#include "pane_ui/annotate_menu.h"
#include "toolbar_window.h"

namespace {

using chart::Annotation;

// The annotate menu open over the chart with its three annotations.
struct AnnotateMenu : bench_support::ToolbarWindow {
  AnnotateMenu() {
    auto chart = std::make_shared<pane_ui::ToolbarChart>(*bench_support::toolbar_chart(4, 12));
    chart->loaded.has_tag = true;
    chart->loaded.style.annotations = {
        Annotation{Annotation::Cagr{0, 11, 0}}, Annotation{Annotation::Average{1}},
        Annotation{Annotation::Difference{2, 8, chart::DifferenceMode::percent, 2}}};
    pane_ui::refresh_toolbar_model(*model, chart);
    window->open_annotate_menu();
    pane_ui::annotate_menu_model(model->annotation, *window);
    window->render(1.0);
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
