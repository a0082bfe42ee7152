// The library window from the ribbon's press to its first painted frame: `show_library_window` on
// the simulated program at 144 DPI (scale 1.5), which builds the library's markup, fills the six
// components of the stand-in catalogue, draws their previews from SVG, creates the 1080 x 700 tool
// window and paints it (goal under 60 ms). Then picking a component in the open window: the
// callback fills the counts and the look tiles, and the frame with the details and the tiles'
// previews is rendered and painted (goal under 10 ms). Closing the window between iterations is
// not measured.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "bridge/application.h"
#include "desktop/desktop.h"
#include "hostsim/host.h"
#include "library/library_component.h"
#include "library/library_window.h"
#include "library_program.h"
#include "pane_ui/library_root.hpp"
#include "pane_ui/pane_platform.h"

namespace {

using bench_support::LibraryProgram;
using corvella::windows::library_component_of;
using corvella::windows::library_window;
using corvella::windows::show_library_window;

void paint_now(HWND window) {
  pane_ui::update_toolkit();
  InvalidateRect(window, nullptr, FALSE);
  UpdateWindow(window);
}

void bench_library_window_open(benchmark::State& bench) {
  LibraryProgram program;
  for (auto _ : bench) {
    show_library_window();
    HWND window = library_window();
    if (window == nullptr) {
      bench.SkipWithError("the library window did not open");
      return;
    }
    paint_now(window);
    bench.PauseTiming();
    DestroyWindow(window);
    program.desk.pump();
    bench.ResumeTiming();
  }
}
BENCHMARK(bench_library_window_open)->Unit(benchmark::kMillisecond)->Iterations(10);

void bench_library_pick_component(benchmark::State& bench) {
  LibraryProgram program;
  show_library_window();
  HWND window = library_window();
  if (window == nullptr) {
    bench.SkipWithError("the library window did not open");
    return;
  }
  paint_now(window);
  auto* root = qobject_cast<pane_ui::LibraryRoot*>(library_component_of(window)->root());
  int next = 0;
  for (auto _ : bench) {
    // Each pick shows another component: the details and look tiles are built anew.
    root->pick_component(next);
    next = (next + 1) % 6;
    paint_now(window);
  }
}
BENCHMARK(bench_library_pick_component)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
