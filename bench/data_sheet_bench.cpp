// One typed character in the chart data sheet: WM_CHAR of "5" on a value cell of a 12 x 8 sheet
// at scale 1.5, through data_sheet_wnd_proc (toolkit update, delivery: the cell editor opens with
// the character; after-steps, render of the changed rectangle, invalidation) and the WM_PAINT that
// copies it to the window. Between two iterations Escape closes the editor (not measured). Goal:
// median under 4 ms; reported beside the repaint of an unchanged frame (`unchanged_ms`) and the
// ratio of the two.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "desktop/desktop.h"
#include "median.h"
#include "pane_ui/data_sheet_wnd_proc.hpp"
#include "pane_ui/datasheet.h"
#include "pane_ui/pane_platform.h"
#include "pane_ui/ui_window.h"

namespace {

class QuietHost final : public pane_ui::DataSheetHost {
 public:
  void keep_pending(pane_ui::SheetGrid) override {}
  void apply(HWND) override {}
  bool close_if_gone(HWND) override { return false; }
  std::expected<void, std::string> open_chart_data() override { return {}; }
  void check_arrived() override {}
  void resize(HWND, float, float) override {}
  void destroyed(HWND) override {}
};

using bench_support::median;

void bench_data_sheet(benchmark::State& bench) {
  desktop::SimDesktop desk;
  desktop::install(&desk);
  desk.set_monitor_dpi(desk.primary_monitor(), 144);
  DPI_AWARENESS_CONTEXT previous =
      SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  auto sheet = pane_ui::DataSheetWindow::create();
  if (!sheet) {
    bench.SkipWithError(sheet.error().c_str());
    desktop::install(nullptr);
    return;
  }
  pane_ui::SheetGrid grid(12, std::vector<std::string>(8));
  for (std::size_t r = 0; r < grid.size(); ++r) {
    for (std::size_t c = 0; c < grid[r].size(); ++c)
      grid[r][c] = r == 0 ? "Series " + std::to_string(c) : std::to_string(r * 10 + c);
  }
  (*sheet)->set_rows(grid);
  auto model = std::make_shared<pane_ui::DataSheetModel>();
  model->grid = grid;
  model->view = *sheet;
  auto* state = new pane_ui::DataSheetWindowState();
  model->events = state->events;
  pane_ui::bind_data_sheet_callbacks(**sheet, model);
  state->host = std::make_unique<QuietHost>();
  state->surface.window = (*sheet)->shared_window();
  state->component = model;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = pane_ui::data_sheet_wnd_proc;
  wc.lpszClassName = u"CorvellaSheetBench";
  RegisterClassExW(&wc);
  const double width = (*sheet)->grid_width() * 1.5;
  const double height = ((*sheet)->grid_height() + (*sheet)->bar_height()) * 1.5;
  HWND hwnd = CreateWindowExW(0, u"CorvellaSheetBench", u"Chart data", WS_POPUP | WS_VISIBLE, 0, 0,
                              static_cast<int>(width), static_cast<int>(height), nullptr, nullptr,
                              nullptr, state);
  SetFocus(hwnd);
  desk.pump();

  auto escape = [&] {
    SendMessageW(hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
    SendMessageW(hwnd, WM_KEYUP, VK_ESCAPE, 0);
    desk.pump();
  };
  // The character must open the editor, or the loop measures nothing.
  SendMessageW(hwnd, WM_CHAR, '5', 0);
  desk.pump();
  const bool opened = (*sheet)->editing() && (*sheet)->editor_text() == "5";
  escape();
  if (!opened || (*sheet)->editing()) bench.SkipWithError("a typed character opens no editor");

  std::vector<double> typed;
  std::vector<double> unchanged;
  for (auto _ : bench) {
    auto start = std::chrono::steady_clock::now();
    SendMessageW(hwnd, WM_CHAR, '5', 0);
    desk.pump();  // WM_PAINT
    typed.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    bench.PauseTiming();
    escape();
    start = std::chrono::steady_clock::now();
    InvalidateRect(hwnd, nullptr, FALSE);
    desk.pump();
    unchanged.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    bench.ResumeTiming();
  }
  const double typed_ms = median(typed);
  const double unchanged_ms = median(unchanged);
  bench.counters["median_ms"] = typed_ms;
  bench.counters["unchanged_ms"] = unchanged_ms;
  bench.counters["ratio"] = unchanged_ms > 0 ? typed_ms / unchanged_ms : 0;
  DestroyWindow(hwnd);
  SetThreadDpiAwarenessContext(previous);
  desktop::install(nullptr);
}

BENCHMARK(bench_data_sheet)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
