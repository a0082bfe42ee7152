// The python tool's runs.
//
// - Preparing a workspace that is already prepared, which reads every shipped file and writes
//   none (goal: under 20 ms).
// - A new slide drawing the components' kpis with four items through the waiting runner beside
//   the same run with a runner started for it, in the same run of the program, with their ratio
//   (goal: under 1.5 s through the waiting runner). The waiting runner has imported the packages
//   before its job comes; the started one imports them for the job. The counters are the medians
//   of the runs and the ratio of the medians (started over waiting).
// - A trivial call in a chat's folder ("print(1)" through `python_run_thread_main`, a runner
//   started for it, its folders measured against the quota and its memory against the bound)
//   beside the start of a waiting runner (from `runner_thread` until the slot holds it): the
//   medians of both.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "agent/tools/sandbox/python_run.h"
#include "agent/tools/sandbox/sandbox_python.h"
#include "agent/tools/sandbox/workspace.h"
#include "median.h"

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

constexpr const char* kpis_code = R"(from components import kpis
kpis([("4.2m", "Revenue", "+12%"), ("38%", "Margin", "-2 pt"), ("1,240", "Customers", "+8%"),
      ("96", "Net promoter score", "+4")], emphasis=0)
)";

// One new slide with its own workspace; the time it took, or none when it failed.
std::optional<double> new_slide_seconds(benchmark::State& state, bool waiting) {
  const auto start = std::chrono::steady_clock::now();
  auto run = corvella::sandbox::run_python_code(
      fs::path(CORVELLA_SAMPLE_PPTX), RunTarget{"layout", "ppt/slideLayouts/slideLayout2.xml"},
      kpis_code, OwnWorkspace{}, std::nullopt, std::nullopt);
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
  std::vector<double> waiting_seconds;
  std::vector<double> started_seconds;
  for (auto _ : state) {
    // The waiting runner is ready before the timed run, as it is for a library window that has
    // been open a moment: its process is started and has had a second to import the packages
    // (the slot only tells that the process started, not that its imports are done).
    state.PauseTiming();
    corvella::sandbox::open_waiting_runner_slot();
    corvella::sandbox::runner_thread();
    corvella::sandbox::wait_for_runner_start(std::chrono::seconds(60));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    state.ResumeTiming();
    auto waiting = new_slide_seconds(state, true);
    if (!waiting) break;
    state.PauseTiming();
    corvella::sandbox::wait_for_runner_start(std::chrono::seconds(60));
    corvella::sandbox::close_waiting_runner_slot();
    state.ResumeTiming();
    auto started = new_slide_seconds(state, false);
    if (!started) break;
    waiting_seconds.push_back(*waiting);
    started_seconds.push_back(*started);
  }
  if (waiting_seconds.empty()) return;
  const double waiting_median = bench_support::middle_mean(waiting_seconds);
  const double started_median = bench_support::middle_mean(started_seconds);
  state.counters["waiting_ms"] = 1000 * waiting_median;
  state.counters["started_ms"] = 1000 * started_median;
  state.counters["ratio"] = started_median / waiting_median;
}
BENCHMARK(BM_new_slide_waiting_and_started_runner)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

void BM_trivial_call_and_waiting_runner_start(benchmark::State& state) {
  corvella::sandbox::set_default_python(CORVELLA_BUILD_PYTHON);
  const fs::path chat =
      fs::temp_directory_path() / ("corvella-bench-chat-" + std::to_string(::getpid()));
  fs::remove_all(chat);
  fs::create_directories(chat);
  std::vector<double> call_seconds;
  std::vector<double> start_seconds;
  auto since = [](std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto run = corvella::sandbox::python_run_thread_main("print(1)", chat);
    call_seconds.push_back(since(start));
    if (!run || run->printed != "1\n") {
      state.SkipWithError(run ? "the call printed something else" : run.error().c_str());
      break;
    }
    fs::remove_all(run->job_folder);
    start = std::chrono::steady_clock::now();
    corvella::sandbox::open_waiting_runner_slot();
    corvella::sandbox::runner_thread();
    corvella::sandbox::wait_for_runner_start(std::chrono::seconds(60));
    start_seconds.push_back(since(start));
    const bool holding = corvella::sandbox::waiting_runner_state().holding;
    corvella::sandbox::close_waiting_runner_slot();
    if (!holding) {
      state.SkipWithError("no waiting runner was started");
      break;
    }
  }
  fs::remove_all(chat);
  state.counters["call_ms"] = 1000 * bench_support::middle_mean(call_seconds);
  state.counters["runner_start_ms"] = 1000 * bench_support::middle_mean(start_seconds);
}
BENCHMARK(BM_trivial_call_and_waiting_runner_start)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(9)
    ->UseRealTime();

}  // namespace
