// Opening the library on the shipped catalogue. `load_library_catalogue` is what the first open pays
// once per process: library.json (about 170 KB) decoded and the design guide's rows matched. The
// component list's pictures: the 20 previews of each component's first look at its default count
// decoded into a new window's cache, as every open pays them. And the whole open: the window
// from `show_library_window` to its first painted frame at scale 1.5, with those 20 previews
// decoded (goal under 150 ms). Closing the window between iterations is not measured.
#include <benchmark/benchmark.h>

#include <memory>

#include "agent/library/catalogue.h"
#include "agent/library/sizes.h"
#include "bridge/application.h"
#include "desktop/desktop.h"
#include "hostsim/host.h"
#include "library/library_panel.h"
#include "library/library_window.h"
#include "library_program.h"
#include "pane_ui/pane_platform.h"

namespace {

using bench_support::LibraryProgram;
using corvella::windows::library_window;
using corvella::windows::show_library_window;

std::size_t decode_component_previews(corvella::library_panel::PreviewImages& previews) {
  std::size_t decoded = 0;
  for (const auto& component : corvella::agent::library_components()) {
    const auto& look = component.looks.front();
    decoded +=
        !previews.image(corvella::agent::nearest_library_size(look, look.count).preview).isNull();
  }
  return decoded;
}

void bench_library_catalogue_load(benchmark::State& bench) {
  for (auto _ : bench) {
    auto components = corvella::agent::load_library_catalogue();
    benchmark::DoNotOptimize(components.data());
  }
}
BENCHMARK(bench_library_catalogue_load)->Unit(benchmark::kMillisecond);

void bench_library_component_previews(benchmark::State& bench) {
  corvella::agent::library_components();
  for (auto _ : bench) {
    corvella::library_panel::PreviewImages previews;
    if (decode_component_previews(previews) != 20) {
      bench.SkipWithError("a component's preview did not decode");
      return;
    }
  }
}
BENCHMARK(bench_library_component_previews)->Unit(benchmark::kMillisecond);

void bench_library_open(benchmark::State& bench) {
  LibraryProgram program;
  corvella::agent::library_components();
  for (auto _ : bench) {
    show_library_window();
    HWND window = library_window();
    if (window == nullptr) {
      bench.SkipWithError("the library window did not open");
      return;
    }
    corvella::library_panel::PreviewImages previews;
    decode_component_previews(previews);
    pane_ui::update_toolkit();
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
    bench.PauseTiming();
    DestroyWindow(window);
    program.desk.pump();
    bench.ResumeTiming();
  }
}
BENCHMARK(bench_library_open)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
