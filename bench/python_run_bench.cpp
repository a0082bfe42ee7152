// The python tool's runs.
//
// - Preparing a workspace that is already prepared, which reads every shipped file and writes
//   none (goal: under 20 ms).
// - A new slide through the waiting runner beside the same run with a runner started for it, in
//   the same run of the program, with their ratio (goal: under 1.5 s through the waiting runner).
//   The code draws a row of four boxes with plain shapes; it becomes the components' kpis with
//   four items once those land.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "agent/tools/sandbox/python_run.h"
#include "agent/tools/sandbox/sandbox_python.h"
#include "agent/tools/sandbox/workspace.h"

namespace {

namespace fs = std::filesystem;
using corvella::sandbox::OwnWorkspace;
using corvella::sandbox::RunTarget;

void BM_prepare_prepared_workspace(benchmark::State& state) {
  const fs::path workspace =
      fs::temp_directory_path() / ("corvella-bench-ws-" + std::to_string(::getpid()));
  fs::remove_all(workspace);
  fs::create_directories(workspace);
  if (!corvella::sandbox::prepare_workspace(workspace)) {
    state.SkipWithError("the first preparation failed");
    return;
  }
  for (auto _ : state) {
    auto paths = corvella::sandbox::prepare_workspace(workspace);
    benchmark::DoNotOptimize(paths);
  }
  fs::remove_all(workspace);
}
BENCHMARK(BM_prepare_prepared_workspace)->Unit(benchmark::kMillisecond);

constexpr const char* four_boxes_code = R"(from pptx.util import Pt
from pptx.enum.shapes import MSO_SHAPE
for i, (value, label) in enumerate([("12%", "Revenue"), ("3.4M", "Users"), ("98", "NPS"),
                                    ("-2%", "Churn")]):
    box = slide.shapes.add_shape(MSO_SHAPE.ROUNDED_RECTANGLE, Pt(60 + 215 * i), Pt(180),
                                 Pt(195), Pt(140))
    set_text(box, value + "\n" + label)
)";

// One new slide with its own workspace; the time it took, or none when it failed.
std::optional<double> new_slide_seconds(benchmark::State& state, bool waiting) {
  const auto start = std::chrono::steady_clock::now();
  auto run = corvella::sandbox::run_python_code(
      fs::path(CORVELLA_SAMPLE_PPTX), RunTarget{"layout", "ppt/slideLayouts/slideLayout2.xml"},
      four_boxes_code, OwnWorkspace{}, std::nullopt, std::nullopt);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!run) {
    state.SkipWithError(run.error().c_str());
    return std::nullopt;
  }
  if (run->waiting_runner != waiting) {
    state.SkipWithError("the run was not served as it should have been");
    return std::nullopt;
  }
  fs::remove_all(run->job_folder);
  return seconds;
}

void BM_new_slide_waiting_and_started_runner(benchmark::State& state) {
  corvella::sandbox::set_default_python(CORVELLA_BUILD_PYTHON);
  double waiting_total = 0;
  double started_total = 0;
  for (auto _ : state) {
    // The waiting runner is ready before the timed run, as it is for a library window that has
    // been open a moment.
    state.PauseTiming();
    corvella::sandbox::open_waiting_runner_slot();
    corvella::sandbox::runner_thread();
    corvella::sandbox::wait_for_runner_start(std::chrono::seconds(60));
    state.ResumeTiming();
    auto waiting = new_slide_seconds(state, true);
    if (!waiting) break;
    state.PauseTiming();
    corvella::sandbox::wait_for_runner_start(std::chrono::seconds(60));
    corvella::sandbox::close_waiting_runner_slot();
    state.ResumeTiming();
    auto started = new_slide_seconds(state, false);
    if (!started) break;
    waiting_total += *waiting;
    started_total += *started;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["waiting_ms"] = 1000 * waiting_total / runs;
  state.counters["started_ms"] = 1000 * started_total / runs;
  state.counters["ratio"] = waiting_total > 0 ? started_total / waiting_total : 0;
}
BENCHMARK(BM_new_slide_waiting_and_started_runner)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

}  // namespace
