// The chart overlay the overlay benchmarks drag on: a 4-series x 12-category column chart with
// its plot 560 by 300 points at (80, 60) inside an 800 by 500 point chart, the second series
// selected. Include it before the toolkit's headers: a chart record has a member named as one of
// the toolkit's keyword macros.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "chart/facts.h"
#include "chart/handles.h"
#include "chart/loaded_chart.h"
#include "chart/overlay_state.h"
#include "chart/overlay_view.h"

namespace bench_support {

// The overlay shown at `scale` overlay pixels a slide point.
inline std::optional<chart::OverlayModel> gap_drag_overlay(double scale) {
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
      chart::build_loaded_chart(data, tag, chart::ThemePalette{}, 14, nullptr), frame, 1 / scale);
  if (!model) return std::nullopt;
  model->shape_box = chart::TextBox{40, 30, 760, 470};
  chart::collect_grips(*model);
  chart::OverlayModel overlay;
  overlay.view = {0, 0, scale, scale};
  overlay.geometry = chart::overlay_chart_of(*model, chart::TextBox{40, 30, 760, 470});
  overlay.chart_frame = chart::TextBox{40, 30, 760, 470};
  overlay.selection = {chart::HitTarget{chart::HitTarget::Series{1}}};
  overlay.layout = std::move(model);
  return overlay;
}

// The overlay's last gap grip; null when it has none (or no chart).
inline const chart::Grip* gap_grip(const chart::OverlayModel& overlay) {
  const chart::Grip* gap = nullptr;
  if (overlay.layout)
    for (const chart::Grip& g : overlay.layout->grips)
      if (g.kind == chart::grip::gap) gap = &g;
  return gap;
}

}  // namespace bench_support
