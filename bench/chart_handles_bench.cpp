// One pointer move during a gap drag (goal: median under 50 µs): the drag's outcome and the
// overlay's path texts of its preview, beside a rebuild of the handle model for the same chart,
// a 4-series x 12-category clustered chart on a 480 x 300 point plot.
#include <benchmark/benchmark.h>

#include "chart/facts.h"
#include "chart/handles.h"
#include "chart/overlay_paths.h"
#include "chart_samples.h"

namespace {

constexpr double points_per_pixel = 0.75;

chart::LoadedChart sample_chart() {
  const chart::ChartData data = bench_support::clustered_data();
  const chart::Tag tag = chart::chart_facts(data, chart::Style{});
  return chart::build_loaded_chart(data, tag, chart::ThemePalette{}, 14, nullptr);
}

chart::PlotFrame sample_frame() {
  chart::PlotFrame frame;
  frame.left = 120;
  frame.top = 90;
  frame.width = 480;
  frame.height = 300;
  frame.value_min = 0;
  frame.value_max = 200;
  frame.category_count = 12;
  return frame;
}

// What the overlay draws of a drag preview: its boxes as rectangles, its guide and snap lines
// as paths.
std::vector<chart::OverlayPathItem> preview_paths(const chart::DragOutcome& outcome,
                                                  const chart::OverlayMapping& mapping) {
  std::vector<chart::PixelBox> boxes;
  const auto add_box = [&](const chart::TextBox& b) {
    const chart::PixelPoint a = mapping.map(b.left, b.top);
    const chart::PixelPoint z = mapping.map(b.right, b.bottom);
    boxes.push_back({a.x, a.y, z.x, z.y});
  };
  for (const chart::TextBox& b : outcome.highlight_boxes)
    add_box(b);
  for (const chart::TextBox& b : outcome.position_boxes)
    add_box(b);
  std::vector<chart::OutlineShape> lines;
  if (outcome.guide.size() >= 2) lines.emplace_back(outcome.guide);
  for (const auto& [x1, y1, x2, y2] : outcome.snap_lines)
    lines.emplace_back(chart::PointList{{x1, y1}, {x2, y2}});
  return chart::overlay_paths(boxes, lines, {}, true, false, mapping);
}

void gap_drag_move(benchmark::State& state) {
  const chart::HandleModel model =
      *chart::build_handle_model(sample_chart(), sample_frame(), points_per_pixel);
  const chart::OverlayMapping mapping{0, 0, 1 / points_per_pixel, 1 / points_per_pixel};
  chart::GripId held;
  held.kind = chart::grip::gap;
  double x = 150;
  for (auto _ : state) {
    x = x < 160 ? x + 0.5 : 150;  // the pointer keeps moving
    std::optional<chart::DragOutcome> outcome = chart::grip_drag_outcome(model, held, x, 200);
    std::vector<chart::OverlayPathItem> paths;
    if (outcome) paths = preview_paths(*outcome, mapping);
    benchmark::DoNotOptimize(outcome);
    benchmark::DoNotOptimize(paths);
  }
}
BENCHMARK(gap_drag_move);

void handle_model_rebuild(benchmark::State& state) {
  const chart::LoadedChart chart = sample_chart();
  const chart::PlotFrame frame = sample_frame();
  for (auto _ : state) {
    auto model = chart::build_handle_model(chart, frame, points_per_pixel);
    benchmark::DoNotOptimize(model);
  }
}
BENCHMARK(handle_model_rebuild);

}  // namespace
