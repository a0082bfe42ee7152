// One pointer move during a gap drag on the chart overlay of a 4-series x 12-category column
// chart at scale 1.5: `overlay_track_pointer` takes the move, computes the drag's outcome for the
// new point and redraws through `sync_overlay_ui`. This is the model's share of the move; the
// window's share (input, render and upload) is measured with the overlay window. Reported beside
// `grip_drag_outcome` alone for the same points (`outcome_ms`, `ratio` the outcome's share).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "chart/facts.h"
#include "chart/overlay_input.h"
#include "chart/overlay_view.h"

namespace {

double move_median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A plot 560 by 300 points at (80, 60) inside an 800 by 500 point chart, shown at 1.5.
std::optional<chart::OverlayModel> moving_gap_overlay() {
  chart::ChartData data;
  data.kind = chart::ChartKind::clustered;
  for (int k = 0; k < 12; ++k)
    data.categories.push_back("Month " + std::to_string(k + 1));
  for (int s = 0; s < 4; ++s) {
    chart::ChartSeries row{"Series " + std::to_string(s + 1), {}};
    for (int k = 0; k < 12; ++k)
      row.values.push_back(10.0 + s * 6 + k * 2);
    data.series.push_back(row);
  }
  chart::PlotFrame frame;
  frame.left = 80;
  frame.top = 60;
  frame.width = 560;
  frame.height = 300;
  frame.value_max = 60;
  frame.category_count = 12;
  chart::Tag tag = chart::chart_facts(data, {});
  std::optional<chart::HandleModel> model = chart::build_handle_model(
      chart::build_loaded_chart(data, tag, chart::ThemePalette{}, 14, nullptr), frame, 1 / 1.5);
  if (!model) return std::nullopt;
  model->shape_box = chart::TextBox{40, 30, 760, 470};
  chart::collect_grips(*model);
  chart::OverlayModel overlay;
  overlay.view = {0, 0, 1.5, 1.5};
  overlay.geometry = chart::overlay_chart_of(*model, chart::TextBox{40, 30, 760, 470});
  overlay.chart_frame = chart::TextBox{40, 30, 760, 470};
  overlay.selection = {chart::HitTarget{chart::HitTarget::Series{1}}};
  overlay.layout = std::move(model);
  return overlay;
}

void bench_overlay_move(benchmark::State& bench) {
  std::optional<chart::OverlayModel> overlay = moving_gap_overlay();
  const chart::Grip* gap = nullptr;
  if (overlay)
    for (const chart::Grip& g : overlay->layout->grips)
      if (g.kind == chart::grip::gap) gap = &g;
  if (gap == nullptr) {
    bench.SkipWithError("the chart has no gap grip");
    return;
  }
  const chart::Grip held = *gap;
  chart::OverlayView view;
  overlay->sync_ui = [&] { chart::sync_overlay_ui(*overlay, view); };
  std::size_t actions = 0;  // the release after the run must raise exactly one
  overlay->events = [&](const chart::OverlayEvent& e) {
    actions += std::holds_alternative<chart::OverlayEvent::Action>(e.event) ? 1 : 0;
  };
  const chart::PixelPoint press = overlay->view.map(held.x, held.y);
  if (!chart::overlay_pointer_down(*overlay, press, false) || !overlay->pressed) {
    bench.SkipWithError("the press did not take the gap grip");
    return;
  }

  int step = 0;
  const auto next_x = [&] { return press.x + 10 + static_cast<float>((step++ % 8) * 3); };
  std::vector<double> moves;
  std::vector<double> outcomes;
  for (auto _ : bench) {
    const float x = next_x();
    auto start = std::chrono::steady_clock::now();
    chart::overlay_track_pointer(*overlay, {x, press.y});
    moves.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    start = std::chrono::steady_clock::now();
    auto outcome =
        chart::grip_drag_outcome(*overlay->layout, chart::grip_id_of(held), x / 1.5, press.y / 1.5);
    benchmark::DoNotOptimize(outcome);
    outcomes.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  chart::overlay_pointer_up(*overlay, {next_x(), press.y});
  const double move_ms = move_median(moves);
  const double outcome_ms = move_median(outcomes);
  bench.counters["median_ms"] = move_ms;
  bench.counters["outcome_ms"] = outcome_ms;
  bench.counters["ratio"] = move_ms > 0 ? outcome_ms / move_ms : 0;
  bench.counters["release_actions"] = static_cast<double>(actions);
}

}  // namespace

BENCHMARK(bench_overlay_move)->Unit(benchmark::kMillisecond)->MinTime(1.0);
