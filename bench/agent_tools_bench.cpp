// The agents' get_selection through the tool dispatcher: a slide of the simulated presentation
// program with 50 selected shapes (text boxes, placeholders and three groups of three) read
// through the deck host and written as the answer's JSON (goal: median under 2 ms).
//
//   build/ci/bench/bench_host --benchmark_filter=get_selection
//
// The counters: `ms` (mean per call) and `calls_per_shape`, the object-model calls one answer
// makes per selected shape (property reads, method calls and name look-ups in the journal).
#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include <hostsim/host.h>

#include "agent/chat/dispatcher.h"
#include "bridge/application.h"
#include "deck_host/deck_host.h"
#include "json/json.h"

namespace {

constexpr int selected_count = 50;

// 30 text boxes, 17 placeholders and 3 groups of three rectangles, all selected.
void fill_selected_slide(hostsim::Host& host) {
  hostsim::Presentation& deck = host.new_presentation("Bench.pptx");
  hostsim::Slide& slide = host.add_slide(deck);
  std::vector<hostsim::Shape*> selected;
  for (int i = 0; i < 30; ++i) {
    hostsim::ShapeSpec box{.type = hostsim::mso::TextBox};
    box.left = 10.0f * static_cast<float>(i);
    box.top = 20;
    box.text = "Point " + std::to_string(i);
    selected.push_back(&host.add_shape(slide, box));
  }
  for (int i = 0; i < 17; ++i) {
    hostsim::ShapeSpec placeholder;
    placeholder.placeholder_type = i == 0 ? 1 : 2;
    placeholder.top = 100 + 10.0f * static_cast<float>(i);
    placeholder.text = "Placeholder text " + std::to_string(i);
    selected.push_back(&host.add_shape(slide, placeholder));
  }
  for (int g = 0; g < 3; ++g) {
    std::vector<hostsim::Shape*> members;
    for (int i = 0; i < 3; ++i) {
      hostsim::ShapeSpec step;
      step.left = 300 + 60.0f * static_cast<float>(i);
      step.top = 300 + 60.0f * static_cast<float>(g);
      step.text = "Step";
      members.push_back(&host.add_shape(slide, step));
    }
    selected.push_back(&host.group(slide, members, "Group " + std::to_string(g)));
  }
  host.select_shapes(selected);
}

void get_selection_of_50_shapes(benchmark::State& state) {
  hostsim::Host host;
  fill_selected_slide(host);
  auto application = host.application();
  corvella::windows::set_ui_application(application.get());
  const corvella::windows::BridgeDeckHost deck;
  corvella::agent::ToolState tools;
  const json::Value no_arguments = json::Value::object();

  host.journal().clear();
  auto first = corvella::agent::run_tool_call_entry(tools, "get_selection", no_arguments, deck);
  if (!first) throw std::runtime_error(first.error());
  if (json::parse(*first).value().size() != selected_count) {
    throw std::runtime_error("the answer doesn't hold the 50 selected shapes");
  }
  const double calls = static_cast<double>(host.journal().size());

  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto answer = corvella::agent::run_tool_call_entry(tools, "get_selection", no_arguments, deck);
    benchmark::DoNotOptimize(answer);
    host.journal().clear();
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["ms"] = seconds / static_cast<double>(state.iterations()) * 1e3;
  state.counters["calls_per_shape"] = calls / selected_count;
  corvella::windows::set_ui_application(nullptr);
}
BENCHMARK(get_selection_of_50_shapes)->Repetitions(9)->Unit(benchmark::kMillisecond);

}  // namespace
