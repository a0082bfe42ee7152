// A python call that edits one slide of the simulated presentation program, from the agent's call
// to the answer with the slide back in the deck: the dispatcher's `run_tool_call` (the deck copy
// saved, the run on the "corvella-slide-code" thread, the slide checked against the template,
// put in place of slide 2 in one undo step, and get_slide with its picture), beside the bare
// `run_python_code` of the same code on the same deck file. Goal: placing, reading back and
// checking add under 150 ms to the bare run. Counters: the medians of both and their difference.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <hostsim/host.h>
#include <hostsim/pptx.h>

#include "agent/chat/dispatcher.h"
#include "agent/tools/sandbox/python_run.h"
#include "agent/tools/sandbox/sandbox_python.h"
#include "bridge/application.h"
#include "check/template_check.h"
#include "deck_host/deck_host.h"
#include "json/json.h"
#include "median.h"
#include "scoped_env.h"

namespace {

namespace fs = std::filesystem;
using corvella::agent::ToolReply;
using corvella::agent::ToolState;

constexpr const char* box_code =
    "from pptx.util import Pt\n"
    "box = slide.shapes.add_textbox(Pt(40), Pt(40), Pt(300), Pt(60))\n"
    "box.text_frame.text = 'Plan, build, ship'\n";

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_python_turn_beside_bare_run(benchmark::State& state) {
  corvella::sandbox::set_default_python(CORVELLA_BUILD_PYTHON);
  const fs::path scratch =
      fs::temp_directory_path() / ("corvella-bench-turn-" + std::to_string(::getpid()));
  fs::remove_all(scratch);
  // LOCALAPPDATA at a scratch folder for the benchmark, then as it was: the benchmarks that share
  // the program keep the caller's.
  const test_support::ScopedEnv local_app_data("LOCALAPPDATA", (scratch / "local").string());

  hostsim::Host host;
  auto deck = hostsim::pptx::open_file(host, CORVELLA_SAMPLE_PPTX);
  if (!deck) {
    state.SkipWithError("the sample deck did not open");
    return;
  }
  auto application = host.application();
  corvella::windows::set_ui_application(application.get());
  const corvella::windows::BridgeDeckHost deck_host;
  ToolState tools;
  tools.workspace = scratch / "workspace";
  fs::create_directories(*tools.workspace);
  const fs::path workspace = fs::canonical(*tools.workspace);
  tools.cached_template = corvella::windows::read_deck_package(CORVELLA_SAMPLE_PPTX);
  json::Value arguments = json::Value::object();
  arguments["code"] = box_code;
  arguments["slide"] = 2;

  std::vector<double> turns;
  std::vector<double> bare;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto run = corvella::sandbox::run_python_code(
        fs::path(CORVELLA_SAMPLE_PPTX), corvella::sandbox::RunTarget{"slide", 2}, box_code,
        corvella::sandbox::ChatWorkspace{workspace}, std::nullopt, std::nullopt);
    bare.push_back(seconds_since(start));
    if (!run) {
      state.SkipWithError(run.error().c_str());
      break;
    }
    fs::remove_all(run->job_folder);

    start = std::chrono::steady_clock::now();
    ToolReply reply = corvella::agent::run_tool_call(tools, "python", arguments, deck_host);
    turns.push_back(seconds_since(start));
    if (!reply) {
      state.SkipWithError(reply.error().c_str());
      break;
    }
    // The deck as it was for the next call.
    state.PauseTiming();
    host.undo_last_entry();
    tools.slide_aliases.clear();
    state.ResumeTiming();
  }
  if (!turns.empty() && !bare.empty()) {
    state.counters["turn_ms"] = bench_support::middle_mean(turns) * 1000;
    state.counters["bare_run_ms"] = bench_support::middle_mean(bare) * 1000;
    state.counters["added_ms"] =
        (bench_support::middle_mean(turns) - bench_support::middle_mean(bare)) * 1000;
  }
  corvella::windows::set_ui_application(nullptr);
  fs::remove_all(scratch);
}
BENCHMARK(BM_python_turn_beside_bare_run)->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace
