// Dropping 10,000 files on disk onto the pane of the loaded add-in: through the pane window's
// drop target as the system delivers a drag (DragEnter, then Drop with a CF_HDROP list), the
// list read, each path checked, the attachments added and the composer's strip laid out, then the
// next pass of the program's loop. Beside it, `add_attachments` alone is `bench_pane_drop_10000_files` in bench_pane.
// Goals: the drop under 1 s end to end and under 100 MB of memory growth; one 10,000 x 10,000
// picture under 100 ms of the window's thread.
//   drop_through_the_pane  counters picture_ms (one 10,000 x 10,000 PNG dropped, through the
//                          next pass), files_ms (the 10,000 files) and files_rss_growth_mb
//                          (resident memory after the files' drop less before it)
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

#include <QImage>
#include <QString>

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

// The simulated program with the add-in connected and its pane open, in a folder of its own.
struct PaneProgram {
  fs::path work;
  hostsim::Host host;
  std::unique_ptr<hostsim::LoadedAddin> addin;
  std::unique_ptr<hostsim::TaskPaneContainer> pane;
  POINT inside{};

  explicit PaneProgram(const std::string& name)
      : work(fs::temp_directory_path() /
             ("corvella-drop-bench-" + name + "-" + std::to_string(::getpid()))) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    fs::remove_all(work);
    fs::create_directories(work / "files");
    auto loaded = hostsim::LoadedAddin::load(
        host, {.library = CORVELLA_ADDIN_LIBRARY, .profile_dir = work / "profile"});
    if (!loaded) throw std::runtime_error(loaded.error().message);
    addin = std::move(*loaded);
    if (FAILED(addin->connect())) throw std::runtime_error("the add-in did not connect");
    auto factory = addin->class_factory(pane_control);
    if (!factory) throw std::runtime_error("no pane control");
    auto opened = hostsim::TaskPaneContainer::open(factory->get(), 400, 800);
    if (!opened) throw std::runtime_error("the pane did not open");
    pane = std::move(*opened);
    for (int step = 0; step < 10; ++step)
      desktop::sim().pump();
    RECT rect{};
    GetWindowRect(pane->pane_window(), &rect);
    inside = {rect.left + 50, rect.top + 50};
  }
  ~PaneProgram() {
    pane->close();
    desktop::sim().pump();
    pane.reset();
    addin->shutdown();
    addin.reset();
    fs::remove_all(work);
  }

  // The drop and the next pass of the program's loop, on the window's thread: its time in ms and
  // the resident memory it added in MB.
  std::pair<double, double> drop(benchmark::State& bench, const std::vector<fs::path>& paths) {
    const double before = resident_mb();
    const auto start = Clock::now();
    hostsim::DragResult dropped = hostsim::drag_files(inside, paths);
    desktop::sim().pump();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!dropped.target_found) bench.SkipWithError("the pane has no drop target");
    return {ms, resident_mb() - before};
  }
};

// One program for both drops: the add-in is loaded once a process.
void drop_through_the_pane(benchmark::State& bench) {
  PaneProgram program("drop");
  // One 10,000 x 10,000 PNG: its header read on the window's thread, its decode (refused past
  // the budget) left to a worker.
  const fs::path picture_path = program.work / "files" / "big.png";
  {
    QImage picture(10'000, 10'000, QImage::Format_Mono);
    picture.fill(0);
    picture.save(QString::fromStdString(picture_path.string()), "png");
  }
  std::vector<fs::path> paths;
  paths.reserve(10'000);
  for (int i = 0; i < 10'000; ++i) {
    paths.push_back(program.work / "files" / ("note " + std::to_string(i) + ".txt"));
    std::ofstream(paths.back()) << i;
  }
  for (auto _ : bench) {
    const auto [picture_ms, picture_mb] = program.drop(bench, {picture_path});
    const auto [files_ms, files_mb] = program.drop(bench, paths);
    bench.counters["picture_ms"] = picture_ms;
    bench.counters["files_ms"] = files_ms;
    bench.counters["files_rss_growth_mb"] = files_mb;
  }
}

BENCHMARK(drop_through_the_pane)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
