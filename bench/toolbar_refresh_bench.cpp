// One refresh of the chart toolbar after the selection moved to another chart of ours (a column
// chart and a line chart taking turns), as a click on it gives: the selection tracking over the simulated presentation program, the slot reload,
// the toolbar model, the component's render and its layered present. Goal: median under 15 ms.
// Reported beside it: the render and present alone of a changed frame (the ratio of the two
// medians is what tracking and the model add) and the pixels each present pushed.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <bridge/application.h>
#include <bridge/dispatch.h>
#include <chart/facts.h>
#include <chart/family.h>
#include <chart/layout.h>
#include <chart/model_json.h>
#include <chart/package.h>
#include <desktop/desktop.h>
#include <hostsim/host.h>

#include "base/spans.h"
#include "chart_toolbar/controller.h"
#include "chart_toolbar/selection.h"
#include "chart_toolbar/toolbar_paint.h"
#include "chart_toolbar/window_record.h"
#include "pane_ui/chart_toolbar_window.h"
#include "pane_ui/pane_platform.h"
#include "pane_ui/toolbar_model.h"
#include "slide_chart/chart_reads.h"
#include "slide_chart/paste.h"

namespace {

using namespace corvella::windows;

LRESULT CALLBACK bench_toolbar_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

struct SlideWithTwoCharts {
  desktop::SimDesktop desk;
  hostsim::Host host;
  hostsim::Slide* slide = nullptr;
  oleauto::ComPtr<IDispatch> app;
  std::vector<hostsim::Shape*> groups;
  HWND toolbar = nullptr;
  ToolbarWindowRecord record;

  SlideWithTwoCharts() {
    pane_ui::install_pane_platform();
    desktop::install(&desk);
    clear_dispid_cache();
    auto& deck = host.new_presentation("Deck.pptx");
    slide = &host.add_slide(deck);
    app = host.application();
    set_ui_application(app.get());
    // A column chart and a line chart: their toolbars differ, so the frame changes too.
    groups.push_back(paste_ours(chart::ChartKind::clustered, {40, 60, 340, 220}));
    groups.push_back(paste_ours(chart::ChartKind::line, {420, 60, 340, 220}));
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = bench_toolbar_proc;
    wc.lpszClassName = u"CorvellaChartToolbar";
    RegisterClassExW(&wc);
    toolbar = CreateWindowExW(WS_EX_LAYERED | WS_EX_NOACTIVATE, u"CorvellaChartToolbar", u"",
                              WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    toolbar_window() = toolbar;
    install_toolbar_painting();
  }
  ~SlideWithTwoCharts() {
    forget_toolbar_painting(toolbar);
    record.model.reset();
    thread_state() = chart::ToolbarController{};
    toolbar_window() = nullptr;
    DestroyWindow(toolbar);
    set_ui_application(nullptr);
    forget_chart_reads();
    pane_ui::update_toolkit();
    desktop::install(nullptr);
  }
  hostsim::Shape* paste_ours(chart::ChartKind kind, chart::ShapeBox box) {
    const chart::ChartData data = chart::family_of(kind).sample_sheet();
    const chart::LayoutSizes sizes{box.width, box.height, 14};
    auto bytes = chart::write_chart_package(
        data, chart::layout_with_default_style(data, corvella::core::ThemePalette{}, sizes),
        sizes.width, sizes.height);
    auto id = paste_chart(app.get(), nullptr, chart::Bytes(bytes->begin(), bytes->end()), box,
                          chart::write_tag(chart::chart_facts(data, chart::Style{})), std::nullopt);
    for (auto& shape : slide->shapes) {
      for (auto& item : shape->group_items)
        if (item->id == *id) return shape.get();
      if (shape->id == *id) return shape.get();
    }
    return nullptr;
  }
  // The user selects the chart; the refresh that follows.
  void select_and_refresh(std::size_t which) {
    host.select_shapes({groups[which]});
    thread_state().causes.emplace_back(static_cast<std::uint32_t>(chart::ToolbarCause::Selection),
                                       0);
    refresh_toolbar(record, toolbar);
  }
};

void BM_ToolbarRefreshForAnotherChart(benchmark::State& state) {
  SlideWithTwoCharts slide;
  std::size_t which = 0;
  slide.select_and_refresh(which);
  span_table().clear();
  for (auto _ : state) {
    which = 1 - which;
    slide.select_and_refresh(which);
  }
  const SpanRecord& presents = span_table()["toolbar: present"];
  state.counters["presents"] = static_cast<double>(presents.count);
  state.counters["pixels_per_present"] =
      presents.count == 0 ? 0.0 : static_cast<double>(presents.amount) / presents.count;
}
BENCHMARK(BM_ToolbarRefreshForAnotherChart)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ToolbarRenderAndPresentAlone(benchmark::State& state) {
  SlideWithTwoCharts slide;
  slide.select_and_refresh(0);
  ToolbarPaintRecord& paint = toolbar_paint_record(slide.toolbar);
  span_table().clear();
  bool flip = false;
  for (auto _ : state) {
    // A changed frame: another series is the target, so the buttons' states change.
    flip = !flip;
    pane_ui::set_toolbar_selection(*slide.record.model,
                                   {chart::HitTarget{chart::HitTarget::Series{flip ? 1u : 0u}}});
    pane_ui::set_button_groups(*slide.record.model);
    draw_toolbar_window(paint, slide.toolbar, false);
  }
  const SpanRecord& presents = span_table()["toolbar: present"];
  state.counters["pixels_per_present"] =
      presents.count == 0 ? 0.0 : static_cast<double>(presents.amount) / presents.count;
}
BENCHMARK(BM_ToolbarRenderAndPresentAlone)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
