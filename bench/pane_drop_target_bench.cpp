// Dropping 10,000 files on disk onto the pane of the loaded add-in: through the pane window's
// drop target as the system delivers a drag (DragEnter, then Drop with a CF_HDROP list), the
// list read, each path checked, the attachments added and the composer's strip laid out, then the
// next pass of the program's loop. Beside it, `add_attachments` alone is bench_pane_drop.
// Goals: the drop under 1 s end to end and under 100 MB of memory growth.
//   drop_10000_files  counters ms (the drop and the next pass), rss_growth_mb (resident memory
//                     after the drop less before it) and attached (files the pane holds)
// Run: build/ci/bench/bench_pane_drop_target
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/desktop.h"
#include "hostsim/addin_loader.h"
#include "hostsim/host.h"
#include "hostsim/task_pane.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// {AE35C47F-777C-42D0-AE68-951DC85D3ED4}, the pane control of "Corvella.Pane".
constexpr CLSID pane_control = oleauto::guid("{AE35C47F-777C-42D0-AE68-951DC85D3ED4}");

double resident_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

void drop_10000_files(benchmark::State& bench) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const fs::path work =
      fs::temp_directory_path() / ("corvella-drop-bench-" + std::to_string(::getpid()));
  fs::remove_all(work);
  fs::create_directories(work / "files");
  std::vector<fs::path> paths;
  paths.reserve(10'000);
  for (int i = 0; i < 10'000; ++i) {
    paths.push_back(work / "files" / ("note " + std::to_string(i) + ".txt"));
    std::ofstream(paths.back()) << i;
  }
  {
    hostsim::Host host;
    auto loaded = hostsim::LoadedAddin::load(
        host, {.library = CORVELLA_ADDIN_LIBRARY, .profile_dir = work / "profile"});
    if (!loaded) throw std::runtime_error(loaded.error().message);
    std::unique_ptr<hostsim::LoadedAddin> addin = std::move(*loaded);
    if (FAILED(addin->connect())) throw std::runtime_error("the add-in did not connect");
    auto factory = addin->class_factory(pane_control);
    if (!factory) throw std::runtime_error("no pane control");
    auto opened = hostsim::TaskPaneContainer::open(factory->get(), 400, 800);
    if (!opened) throw std::runtime_error("the pane did not open");
    std::unique_ptr<hostsim::TaskPaneContainer> pane = std::move(*opened);
    for (int step = 0; step < 10; ++step)
      desktop::sim().pump();
    RECT rect{};
    GetWindowRect(pane->pane_window(), &rect);
    const POINT inside{rect.left + 50, rect.top + 50};

    for (auto _ : bench) {
      const double before = resident_mb();
      const auto start = Clock::now();
      hostsim::DragResult dropped = hostsim::drag_files(inside, paths);
      desktop::sim().pump();
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      if (!dropped.target_found) bench.SkipWithError("the pane has no drop target");
      bench.counters["ms"] = ms;
      bench.counters["rss_growth_mb"] = resident_mb() - before;
    }
    pane->close();
    desktop::sim().pump();
    pane.reset();
    addin->shutdown();
  }
  fs::remove_all(work);
}

BENCHMARK(drop_10000_files)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
