// Dropping many files on the composer: 10,000 paths (none of them there, so no file is read)
// added to the attachments in one go, as a drop hands them over, duplicates checked against
// what is already attached. Goal: under 1 s on the window's thread.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pane_ui/attachments.hpp"
#include "pane_ui/pane_platform.h"

namespace {

void bench_pane_drop_10000_files(benchmark::State& bench) {
  pane_ui::install_pane_platform();
  std::vector<std::filesystem::path> paths;
  paths.reserve(10'000);
  for (int i = 0; i < 10'000; ++i) {
    paths.emplace_back("C:\\Users\\Corvella\\Pictures\\Trip " + std::to_string(i / 100) +
                       "\\photo " + std::to_string(i) + ".jpg");
  }
  for (auto _ : bench) {
    pane_ui::Attachments attachments(nullptr, nullptr);
    attachments.add_attachments(paths);
    benchmark::DoNotOptimize(attachments.list().size());
  }
}

BENCHMARK(bench_pane_drop_10000_files)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
