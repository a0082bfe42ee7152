// The colour tools in the 400 x 800 task pane at scale 1.5:
// - opening the colour popover for the fill to its painted frame: the card, the no-colour button,
//   the 60 theme cells, the grey, traffic-light and recent strips and the name line made, laid
//   out and drawn (goal: under 6 ms);
// - the pointer moving from one theme cell to the next: both cells' borders and the name line
//   follow and the frame is painted (goal: under 2 ms);
// - the column beside the pane shown with ten theme rows and ten recent colours, to its painted
//   frame (reported beside them; no goal).
#include <benchmark/benchmark.h>

#include <QColor>
#include <QList>
#include <QPointF>
#include <QQuickItem>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <vector>

#include "desktop/desktop.h"
#include "pane_ui/global_types.hpp"
#include "pane_ui/globals.hpp"
#include "pane_ui/pane_platform.h"
#include "pane_ui/pane_state.hpp"
#include "pane_ui/task_pane_root.hpp"
#include "pane_ui/ui_window.h"
#include "pane_ui/window_surface.h"

namespace {

struct ColourPane {
  desktop::SimDesktop desk;
  pane_ui::WindowSurface surface;
  pane_ui::ColorListModel recent;

  ColourPane() {
    pane_ui::install_pane_platform();
    desktop::install(&desk);
    desk.clock().set(1000);
    surface.window = pane_ui::UiWindow::create(QStringLiteral("TaskPaneWindow"));
    pane_ui::resize_surface(600, 1200, 1.5, surface);
    pane_ui::ColorTools& tools = *surface.window->globals().color_tools();
    QList<QColor> theme;
    QStringList names;
    for (int i = 0; i < 60; ++i)
      theme.push_back(QColor::fromHsv((i % 10) * 36, 160, 120 + (i / 10) * 20));
    for (int i = 1; i <= 10; ++i)
      names.push_back(QStringLiteral("Theme %1").arg(i));
    tools.set_theme_colors(theme);
    tools.set_theme_color_names(names);
    std::vector<QColor> colours;
    for (int i = 0; i < 10; ++i)
      colours.push_back(QColor::fromHsv(i * 30, 200, 200));
    recent.reset_colors(colours);
    tools.set_recent_colors(&recent);
    click(QPointF(90, 18));  // the Format tab
    for (int i = 0; i < 10; ++i)
      frame();
  }
  ~ColourPane() {
    surface.window.reset();
    desktop::install(nullptr);
  }
  pane_ui::SharedGlobals& globals() { return surface.window->globals(); }
  void click(QPointF at) {
    surface.window->mouse_move(at);
    surface.window->mouse_press(at, Qt::LeftButton);
    surface.window->mouse_release(at, Qt::LeftButton);
  }
  void frame() {
    desk.clock().advance(10);
    pane_ui::update_toolkit();
    pane_ui::render_surface(surface);
    surface.dirty.reset();
  }
  void open_popover(bool open) {
    auto& state = *globals().color_popover_state();
    state.set_target(0);
    state.set_anchor_x(20);
    state.set_anchor_y(400);
    state.set_anchor_size(32);
    state.set_open(open);
  }
  QQuickItem* popover() const {
    auto* place = surface.window->root()->findChild<QQuickItem*>(QStringLiteral("palette"));
    return place != nullptr ? place->property("item").value<QQuickItem*>() : nullptr;
  }
};

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

void BM_colour_popover_open(benchmark::State& state) {
  ColourPane pane;
  double slowest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    pane.open_popover(false);
    pane.frame();
    pane.frame();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    pane.open_popover(true);
    pane.frame();
    slowest = std::max(slowest, since(start));
    state.PauseTiming();
    if (pane.popover() == nullptr) state.SkipWithError("the popover did not open");
    state.ResumeTiming();
  }
  state.counters["max_ms"] = slowest;
}
BENCHMARK(BM_colour_popover_open)->Unit(benchmark::kMillisecond);

void BM_colour_popover_cell_to_cell(benchmark::State& state) {
  ColourPane pane;
  pane.open_popover(true);
  for (int i = 0; i < 5; ++i)
    pane.frame();
  QQuickItem* grid = pane.popover() != nullptr
                         ? pane.popover()->findChild<QQuickItem*>(QStringLiteral("palette_grid"))
                         : nullptr;
  if (grid == nullptr) {
    state.SkipWithError("no palette grid");
    return;
  }
  const QPointF origin = grid->mapToScene(QPointF(0, 0));
  int cell = 0;
  double slowest = 0;
  for (auto _ : state) {
    cell = (cell + 1) % 10;
    const QPointF at = origin + QPointF(cell * 23 + 10, 10);
    const auto start = std::chrono::steady_clock::now();
    pane.surface.window->mouse_move(at);
    pane.frame();
    slowest = std::max(slowest, since(start));
  }
  state.counters["max_ms"] = slowest;
}
BENCHMARK(BM_colour_popover_cell_to_cell)->Unit(benchmark::kMillisecond);

void BM_colour_column_show_with_ten_recent(benchmark::State& state) {
  ColourPane pane;
  pane_ui::ColorTools& tools = *pane.globals().color_tools();
  double slowest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    tools.set_strip_shown(false);
    pane.frame();
    pane.frame();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    tools.set_strip_shown(true);
    pane.frame();
    slowest = std::max(slowest, since(start));
  }
  state.counters["max_ms"] = slowest;
}
BENCHMARK(BM_colour_column_show_with_ten_recent)->Unit(benchmark::kMillisecond);

}  // namespace
