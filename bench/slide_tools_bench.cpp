// The matrix tool on a crowded slide: 200 shapes scattered over the slide, selected, and
// arranged in a grid of 20 columns. Reported as object-model calls per shape (late-bound calls
// made by the tool, counted by the call layer) and wall time per run, with the simulated program
// answering the calls.
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <hostsim/host.h>

#include "bridge/dispatch.h"
#include "bridge/shapes.h"
#include "slide_tools/dispatcher.h"

namespace {

using corvella::windows::dispatch_call_count;

void scatter(std::vector<hostsim::Shape*>& shapes, std::mt19937& random) {
  std::uniform_real_distribution<float> x(0, 900);
  std::uniform_real_distribution<float> y(0, 500);
  for (hostsim::Shape* shape : shapes) {
    shape->left = x(random);
    shape->top = y(random);
  }
}

void matrix_on_shapes(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  hostsim::Host host;
  hostsim::Presentation& presentation = host.new_presentation("Bench.pptx");
  hostsim::Slide& slide = host.add_slide(presentation);
  std::vector<hostsim::Shape*> shapes;
  std::uniform_real_distribution<float> size(10, 40);
  std::mt19937 random(7);
  for (std::size_t i = 0; i < count; ++i) {
    hostsim::ShapeSpec spec;
    spec.width = size(random);
    spec.height = size(random);
    shapes.push_back(&host.add_shape(slide, spec));
  }
  host.select_shapes(shapes);
  auto app = host.application();

  std::uint64_t calls = 0;
  std::uint64_t runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    scatter(shapes, random);
    host.journal().clear();
    corvella::windows::chart_undo_guard();
    const std::uint64_t before = dispatch_call_count();
    state.ResumeTiming();

    auto done = corvella::windows::run_slide_tool(app.get(), "cvMatrix?cols=20&gap=4");
    benchmark::DoNotOptimize(done);

    state.PauseTiming();
    calls += dispatch_call_count() - before;
    ++runs;
    state.ResumeTiming();
  }
  state.counters["calls_per_shape"] =
      static_cast<double>(calls) / static_cast<double>(runs * count);
  state.counters["shapes"] = static_cast<double>(count);
}

}  // namespace

BENCHMARK(matrix_on_shapes)->Arg(200)->Unit(benchmark::kMillisecond);
