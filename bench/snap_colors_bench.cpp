// `cvSnapColors` on a busy slide: 100 selected shapes, every fifth a 3 x 3 table, all with RGB
// fills, outlines (table borders) and text colours. Reported as object-model calls per shape
// (late-bound calls made by the tool, counted by the call layer) and wall time per run, with the
// simulated program answering the calls. The colours are made RGB again before every run.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>
#include <hostsim/host.h>

#include "bridge/dispatch.h"
#include "bridge/shapes.h"
#include "slide_tools/dispatcher.h"

namespace {

using corvella::windows::dispatch_call_count;

constexpr hostsim::ColorFormat rgb_color(int r, int g, int b) {
  return {hostsim::rgb(r, g, b), 0, 0, hostsim::mso::ColorTypeRGB};
}

void make_rgb(hostsim::Shape& shape) {
  shape.fill.fore = rgb_color(0xE0, 0x70, 0x30);
  shape.line.fore = rgb_color(0x20, 0x40, 0x90);
  for (hostsim::TextRun& run : shape.text_frame.runs)
    run.font.color = rgb_color(0x10, 0x10, 0x10);
  for (hostsim::LineFormat& border : shape.borders)
    border.fore = rgb_color(0x30, 0x30, 0x30);
  if (!shape.table) return;
  for (auto& cell : shape.table->cells)
    make_rgb(*cell);
}

hostsim::Shape& add_shape(hostsim::Host& host, hostsim::Slide& slide, std::size_t i) {
  hostsim::ShapeSpec spec;
  spec.left = static_cast<float>(i % 10) * 90;
  spec.top = static_cast<float>(i / 10) * 50;
  spec.width = 80;
  spec.height = 40;
  if (i % 5 == 4) {
    spec.type = hostsim::mso::Table;
    spec.rows = 3;
    spec.columns = 3;
    hostsim::Shape& table = host.add_shape(slide, spec);
    for (auto& cell : table.table->cells) {
      cell->text_frame.text = "12.5";
      for (hostsim::LineFormat& border : cell->borders)
        border.visible = true;
    }
    return table;
  }
  spec.text = "Label";
  return host.add_shape(slide, spec);
}

void snap_colors_on_shapes(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  hostsim::Host host;
  hostsim::Presentation& presentation = host.new_presentation("Bench.pptx");
  hostsim::Slide& slide = host.add_slide(presentation);
  std::vector<hostsim::Shape*> shapes;
  for (std::size_t i = 0; i < count; ++i)
    shapes.push_back(&add_shape(host, slide, i));
  host.select_shapes(shapes);
  auto app = host.application();

  std::uint64_t calls = 0;
  std::uint64_t runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (hostsim::Shape* shape : shapes)
      make_rgb(*shape);
    host.journal().clear();
    corvella::windows::chart_undo_guard();
    const std::uint64_t before = dispatch_call_count();
    state.ResumeTiming();

    auto done = corvella::windows::run_slide_tool(app.get(), "cvSnapColors");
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

BENCHMARK(snap_colors_on_shapes)->Arg(100)->Unit(benchmark::kMillisecond);
