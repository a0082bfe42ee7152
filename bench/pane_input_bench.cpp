// One pointer move over the task pane: WM_MOUSEMOVE over the hover-lit button of the 400 x 800
// pane at scale 1.5, through pane_wnd_proc (toolkit update, delivery, after-steps, render of the
// changed rectangle, invalidation) and the WM_PAINT that copies it to the window. Each iteration
// moves the pointer onto or off the button, so every one repaints. Goal: median under 2.5 ms;
// the counters report the median and the 99th percentile of the iterations.
#include <benchmark/benchmark.h>

#include <QColor>
#include <QQuickItem>
#include <QString>

#include <algorithm>
#include <chrono>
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
  state->surface.window =
      std::shared_ptr<pane_ui::UiWindow>(pane_ui::UiWindow::create(QStringLiteral("TaskPaneWindow")));
  HWND hwnd = CreateWindowExW(0, u"CorvellaPaneBench", u"", WS_POPUP | WS_VISIBLE, 0, 0, 600, 1200,
                              nullptr, nullptr, nullptr, state);
  pane_ui::resize_from_client_rect(hwnd, state->surface);
  desk.pump();

  // The button sits at logical (12, 39) to (152, 71): (60, 55) is on it, (300, 55) beside it.
  const LPARAM on = MAKELPARAM(90, 82);
  const LPARAM off = MAKELPARAM(450, 82);
  // The pointer must light the button, or the loop measures nothing.
  SendMessageW(hwnd, WM_MOUSEMOVE, 0, on);
  desk.pump();
  const QQuickItem* button = state->surface.window->root()->findChild<QQuickItem*>(QStringLiteral("stack_button"));
  if (button == nullptr || button->property("color").value<QColor>() != QColor(0xDC, 0xE9, 0xF7)) {
    bench.SkipWithError("the pointer does not light the button");
  }
  std::vector<double> ms;
  bool inside = true;
  for (auto _ : bench) {
    inside = !inside;
    const auto start = std::chrono::steady_clock::now();
    SendMessageW(hwnd, WM_MOUSEMOVE, 0, inside ? on : off);
    desk.pump();  // WM_PAINT
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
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
