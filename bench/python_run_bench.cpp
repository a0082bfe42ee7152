// The python tool's side of a run that the add-in does before the sandbox starts: preparing a
// workspace that is already prepared, which reads every shipped file and writes none (goal:
// under 20 ms).
#include <unistd.h>

#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "agent/tools/sandbox/workspace.h"

namespace {

void BM_prepare_prepared_workspace(benchmark::State& state) {
  const std::filesystem::path workspace =
      std::filesystem::temp_directory_path() / ("corvella-bench-ws-" + std::to_string(::getpid()));
  std::filesystem::remove_all(workspace);
  std::filesystem::create_directories(workspace);
  if (!corvella::sandbox::prepare_workspace(workspace)) {
    state.SkipWithError("the first preparation failed");
    return;
  }
  for (auto _ : state) {
    auto paths = corvella::sandbox::prepare_workspace(workspace);
    benchmark::DoNotOptimize(paths);
  }
  std::filesystem::remove_all(workspace);
}
BENCHMARK(BM_prepare_prepared_workspace)->Unit(benchmark::kMillisecond);

}  // namespace
