// The chart menu of one point of a 6-series x 24-category clustered chart, as it is built each
// time the menu opens: the catalog's rows picked for the target with their states and choices,
// made items with the theme's swatches, and the rows the window shows; beside the catalog pick
// alone for the same point, so that the ratio of the two medians is what the menu adds. Goal:
// the whole menu under 0.5 ms (median).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "chart/catalog.h"
#include "chart/facts.h"
#include "chart/layout.h"
#include "chart/loaded_chart.h"
#include "chart/styled_chart.h"
#include "chart_samples.h"
#include "pane_ui/cascade.h"
#include "pane_ui/chart_menu.h"

namespace {

struct MenuChart {
  corvella::core::ThemePalette theme{};
  chart::LoadedChart loaded;
  chart::ChartPlot plot;

  MenuChart() {
    for (std::size_t i = 0; i < theme.size(); ++i)
      theme[i] = corvella::core::Rgb{static_cast<std::uint8_t>(20 * i), 90, 160};
    const chart::ChartData data = bench_support::clustered_data(6, 24);
    auto fonts = std::make_shared<chart::ThemeFonts>(
        chart::ThemeFonts{"Aptos Display", "Aptos", {"Arial", "Calibri", "Georgia"}});
    loaded =
        chart::build_loaded_chart(data, chart::chart_facts(data, chart::Style{}), theme, 14, fonts);
    plot = chart::layout_chart(loaded.data, theme, loaded.style, {720, 400, 14});
  }
};

const chart::MenuTarget point{chart::HitTarget{chart::HitTarget::Point{0, 2}}};

void BM_ChartMenuOfAPoint(benchmark::State& state) {
  const MenuChart menu;
  const chart::StyledChart styled = chart::styled_chart(menu.loaded, menu.plot);
  for (auto _ : state) {
    pane_ui::ChartMenuModel model =
        pane_ui::fresh_chart_menu_model(pane_ui::chart_menu_items_for(point, styled, menu.theme));
    std::vector<pane_ui::MenuEntry> rows = pane_ui::cascade_rows(model, 0);
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_ChartMenuOfAPoint)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly();

void BM_CatalogPickOfAPoint(benchmark::State& state) {
  const MenuChart menu;
  const chart::StyledChart styled = chart::styled_chart(menu.loaded, menu.plot);
  for (auto _ : state) {
    std::vector<chart::ChartMenuRow> rows = chart::chart_menu_rows(point, styled);
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_CatalogPickOfAPoint)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly();

}  // namespace
