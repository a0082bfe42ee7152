// The Format page's scroll bar dragged from the top to the bottom in the 400 x 800 task pane at
// scale 1.5: 50 pointer moves, each followed by one frame (the toolkit's update, the scene
// rendered and painted into the window surface) 10 ms after the last. Goal: each frame under
// 8 ms, so the 10 ms pace holds; `median_frame_ms` and `max_frame_ms` are over the drag's
// frames. The window's first frame is reported beside it.
#include <benchmark/benchmark.h>

#include <QPointF>
#include <QQmlProperty>
#include <QQuickItem>
#include <QString>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "desktop/desktop.h"
#include "median.h"
#include "pane_ui/pane_platform.h"
#include "pane_ui/task_pane_root.hpp"
#include "pane_ui/ui_window.h"
#include "pane_ui/window_surface.h"

namespace {

constexpr int drag_steps = 50;

QQuickItem* scroll_visual_part(QQuickItem* under, const QString& name) {
  for (QQuickItem* child : under->childItems()) {
    if (child->objectName() == name) return child;
    if (QQuickItem* found = scroll_visual_part(child, name)) return found;
  }
  return nullptr;
}

struct FormatPane {
  desktop::SimDesktop desk;
  pane_ui::WindowSurface surface;

  FormatPane() {
    pane_ui::install_pane_platform();
    desktop::install(&desk);
    desk.clock().set(1000);
    surface.window = pane_ui::UiWindow::create(QStringLiteral("TaskPaneWindow"));
    pane_ui::resize_surface(600, 1200, 1.5, surface);
  }
  ~FormatPane() {
    surface.window.reset();
    desktop::install(nullptr);
  }
  QQuickItem* root() const { return surface.window->root(); }
  QQuickItem* part(const char* name, QQuickItem* under = nullptr) const {
    return scroll_visual_part(under ? under : root(), QString::fromLatin1(name));
  }
  // One frame 10 ms after the last: what the window's frame timer does.
  void frame() {
    desk.clock().advance(10);
    pane_ui::update_toolkit();
    pane_ui::render_surface(surface);
    surface.dirty.reset();
  }
  // The Format page shown, its content taller than the page (the strip's openers repeated down
  // the page when the page alone does not overflow), and the bar's look settled.
  QQuickItem* open_format_page() {
    qobject_cast<pane_ui::TaskPaneRoot*>(root())->set_current_page(0);
    QQuickItem* page = part("format_page");
    const double page_height = page->height();
    if (QQmlProperty::read(page, QStringLiteral("contentHeight")).toDouble() < page_height * 4)
      QQmlProperty::write(page, QStringLiteral("contentHeight"), page_height * 4);
    for (int i = 0; i < 30; ++i)
      frame();
    return page;
  }
  QPointF centre(QQuickItem* item) const {
    return item->mapToItem(root(), QPointF(item->width() / 2, item->height() / 2));
  }
};

void BM_pane_scroll_drag_frames(benchmark::State& state) {
  FormatPane pane;
  QQuickItem* page = pane.open_format_page();
  QQuickItem* bars = pane.part("format_scroll_bars");
  QQuickItem* bar = bars ? pane.part("vertical_bar", bars) : nullptr;
  QQuickItem* thumb = bars ? pane.part("vertical_thumb", bars) : nullptr;
  if (bar == nullptr || thumb == nullptr || !bar->isVisible()) {
    state.SkipWithError("the Format page shows no scroll bar");
    return;
  }
  std::vector<double> frames;
  double last_offset = 0;
  for (auto _ : state) {
    state.PauseTiming();
    QQmlProperty::write(page, QStringLiteral("contentY"), 0);
    pane.frame();
    const QPointF start = pane.centre(thumb);
    const double room = bar->height() - 32 - thumb->height();
    pane.surface.window->mouse_move(start);
    pane.surface.window->mouse_press(start, Qt::LeftButton);
    pane.frame();
    state.ResumeTiming();
    for (int step = 1; step <= drag_steps; ++step) {
      const auto begin = std::chrono::steady_clock::now();
      pane.surface.window->mouse_move(start + QPointF(0, room * step / drag_steps));
      pane.frame();
      frames.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
              .count());
    }
    state.PauseTiming();
    last_offset = QQmlProperty::read(page, QStringLiteral("contentY")).toDouble();
    pane.surface.window->mouse_release(start + QPointF(0, room), Qt::LeftButton);
    pane.frame();
    state.ResumeTiming();
  }
  state.counters["median_frame_ms"] = bench_support::middle_mean(frames);
  state.counters["max_frame_ms"] =
      frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end());
  state.counters["goal_frame_ms"] = 8;
  // The drag ends at the bottom of the content.
  state.counters["end_offset_px"] = last_offset;
}
BENCHMARK(BM_pane_scroll_drag_frames)->Unit(benchmark::kMillisecond);

void BM_pane_scroll_first_frame(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto pane = std::make_unique<FormatPane>();
    state.ResumeTiming();
    pane_ui::update_toolkit();
    auto changed = pane_ui::render_surface(pane->surface);
    benchmark::DoNotOptimize(changed);
    state.PauseTiming();
    pane.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_pane_scroll_first_frame)->Unit(benchmark::kMillisecond);

}  // namespace
