// The chart overlay during a gap drag on a 4-series x 12-category column chart: per frame the
// pointer moves, `sync_overlay_ui` recomputes the picture, the writer copies it into the
// ChartOverlayWindow and the window renders at scale 1.5 into an 800 x 500 overlay. Goal: median
// under 4 ms for the pair; reported beside the sync alone (`sync_ms`, `ratio` the render's share
// of the pair) and the pixels the renderer changed per frame (`changed_pixels`).
#include <benchmark/benchmark.h>

// The chart engine's records before the toolkit's headers: one has a member named as one of the
// toolkit's keyword macros.
#include "overlay_samples.h"

#include <QQuickItem>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "desktop/desktop.h"
#include "median.h"
#include "pane_ui/chart_overlay_sync.h"
#include "pane_ui/pane_platform.h"
#include "pane_ui/ui_window.h"

namespace {

using bench_support::median;

void bench_overlay_sync(benchmark::State& bench) {
  desktop::SimDesktop desk;
  desktop::install(&desk);
  pane_ui::install_pane_platform();
  std::optional<chart::OverlayModel> overlay = bench_support::gap_drag_overlay(1);
  const chart::Grip* gap = overlay ? bench_support::gap_grip(*overlay) : nullptr;
  if (gap == nullptr) {
    bench.SkipWithError("the chart has no gap grip");
    desktop::install(nullptr);
    return;
  }
  auto window = pane_ui::UiWindow::create(QStringLiteral("ChartOverlayWindow"));
  window->set_clear_color(Qt::transparent);
  window->resize(1200, 750, 1.5);
  std::vector<std::uint32_t> pixels(std::size_t{1200} * 750);
  chart::PressedTarget pressed{chart::grip_id_of(*gap), {}, {0, 0}};
  chart::OverlayView view;

  // One pointer move of the drag: the preview at the new point and the picture synced.
  int step = 0;
  auto move = [&] {
    const double x = gap->x + 4 + (step++ % 8) * 2;
    pressed.preview = chart::drag_preview_at(pressed, *overlay, x, gap->y);
    overlay->pressed = pressed;
    overlay->last_point = overlay->view.map(x, gap->y);
    chart::sync_overlay_ui(*overlay, view);
  };
  move();
  pane_ui::write_overlay_view(view, window->root());
  pane_ui::update_toolkit();
  window->render(pixels);

  std::vector<double> pair;
  std::vector<double> sync_only;
  std::vector<double> changed;
  for (auto _ : bench) {
    auto start = std::chrono::steady_clock::now();
    move();
    const double synced =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    pane_ui::write_overlay_view(view, window->root());
    pane_ui::update_toolkit();
    const std::optional<QRect> dirty = window->render(pixels);
    pair.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    sync_only.push_back(synced);
    changed.push_back(dirty ? double(dirty->width()) * dirty->height() : 0);
  }
  const double pair_ms = median(pair);
  const double sync_ms = median(sync_only);
  bench.counters["median_ms"] = pair_ms;
  bench.counters["sync_ms"] = sync_ms;
  bench.counters["ratio"] = pair_ms > 0 ? (pair_ms - sync_ms) / pair_ms : 0;
  bench.counters["changed_pixels"] = median(changed);
  window.reset();
  pane_ui::update_toolkit();
  desktop::install(nullptr);
}

}  // namespace

BENCHMARK(bench_overlay_sync)->Unit(benchmark::kMillisecond)->MinTime(1.0);
