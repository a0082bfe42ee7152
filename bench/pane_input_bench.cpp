// One pointer move over the task pane: WM_MOUSEMOVE onto or off the "Check" tab of the 400 x 800
// pane at scale 1.5 (under the pointer the tab's label darkens and a grey underline shows),
// through pane_wnd_proc (toolkit update, delivery, after-steps, render of the changed rectangle,
// invalidation) and the WM_PAINT that copies it to the window. Each iteration moves the pointer
// onto or off the tab, so every one repaints. Goal: median under 2.5 ms; the counters report the
// median and the 99th percentile of the iterations.
#include <benchmark/benchmark.h>

#include <QPointF>
#include <QQuickItem>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "desktop/desktop.h"
#include "pane_ui/pane_platform.h"
#include "pane_ui/pane_state.hpp"
#include "pane_ui/pane_wnd_proc.hpp"
#include "pane_ui/ui_window.h"
#include "pane_ui/window_surface.h"

namespace {

void bench_pane_input(benchmark::State& bench) {
  desktop::SimDesktop desk;
  desktop::install(&desk);
  pane_ui::install_pane_platform();
  desk.set_monitor_dpi(desk.primary_monitor(), 144);
  DPI_AWARENESS_CONTEXT previous =
      SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = pane_ui::pane_wnd_proc;
  wc.lpszClassName = u"CorvellaPaneBench";
  RegisterClassExW(&wc);
  auto* state = new pane_ui::PaneState();
  state->surface.window = std::shared_ptr<pane_ui::UiWindow>(
      pane_ui::UiWindow::create(QStringLiteral("TaskPaneWindow")));
  HWND hwnd = CreateWindowExW(0, u"CorvellaPaneBench", u"", WS_POPUP | WS_VISIBLE, 0, 0, 600, 1200,
                              nullptr, nullptr, nullptr, state);
  pane_ui::resize_from_client_rect(hwnd, state->surface);
  desk.pump();

  // On the tab's middle, and on the empty header between the tabs and the account button.
  QQuickItem* root = state->surface.window->root();
  const QQuickItem* tab = root->findChild<QQuickItem*>(QStringLiteral("tab_check"));
  const QQuickItem* account = root->findChild<QQuickItem*>(QStringLiteral("account_button"));
  if (tab == nullptr || account == nullptr) {
    bench.SkipWithError("the pane has no Check tab or account button");
    DestroyWindow(hwnd);
    desktop::install(nullptr);
    return;
  }
  const QPointF tab_middle = tab->mapToItem(root, QPointF(tab->width() / 2, tab->height() / 2));
  const double tab_right = tab->mapToItem(root, QPointF(tab->width(), 0)).x();
  const double account_left = account->mapToItem(root, QPointF(0, 0)).x();
  auto physical = [](double x, double y) {
    return MAKELPARAM(static_cast<int>(std::lround(x * 1.5)),
                      static_cast<int>(std::lround(y * 1.5)));
  };
  const LPARAM on = physical(tab_middle.x(), tab_middle.y());
  const LPARAM off = physical((tab_right + account_left) / 2, tab_middle.y());
  // The pointer must light the tab (its underline drawn in the window's pixels) and leave it
  // dark again, or the loop measures nothing.
  const std::size_t underline_at =
      std::size_t(std::floor((tab->mapToItem(root, QPointF(0, tab->height() - 2)).y()) * 1.5)) *
          state->surface.width +
      std::size_t(std::lround(tab_middle.x() * 1.5));
  auto drawn = [&] { return state->surface.pixels.at(underline_at); };
  SendMessageW(hwnd, WM_MOUSEMOVE, 0, on);
  desk.pump();
  const bool lit = tab->property("hovered").toBool();
  const std::uint32_t lit_pixel = drawn();
  SendMessageW(hwnd, WM_MOUSEMOVE, 0, off);
  desk.pump();
  if (!lit || tab->property("hovered").toBool() || drawn() == lit_pixel) {
    bench.SkipWithError("the pointer does not light the tab");
  }
  std::vector<double> ms;
  bool inside = false;
  for (auto _ : bench) {
    inside = !inside;
    const auto start = std::chrono::steady_clock::now();
    SendMessageW(hwnd, WM_MOUSEMOVE, 0, inside ? on : off);
    desk.pump();  // WM_PAINT
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  if (!ms.empty()) {
    std::sort(ms.begin(), ms.end());
    bench.counters["median_ms"] = ms[ms.size() / 2];
    bench.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  }
  DestroyWindow(hwnd);
  SetThreadDpiAwarenessContext(previous);
  desktop::install(nullptr);
}

BENCHMARK(bench_pane_input)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
