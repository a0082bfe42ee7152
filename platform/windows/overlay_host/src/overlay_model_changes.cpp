// What of the overlay's interaction survives a new chart record, clearing the hover, and the
// pointer target the cursor follows; with the pointer seams the overlay model's own operations
// replace.
#include <chart/equality.h>
#include <chart/waterfall.h>

#include <cmath>
#include <utility>

#include "overlay_host/overlay_host.h"

namespace corvella::windows {

namespace {

// The operations below change the model's fields and then call this, so the view is built from the
// new state. A model without sync_ui is simply changed.
void refresh(chart::OverlayModel& model) {
  if (model.sync_ui) model.sync_ui();
}

bool bars_horizontal(const chart::HandleModel& handles) {
  const chart::ChartKind kind = handles.chart.kind;
  return kind == chart::ChartKind::bar_clustered || kind == chart::ChartKind::bar_stacked ||
         kind == chart::ChartKind::bar_stacked100;
}

// The grip under an overlay point, or nothing.
chart::GripId grip_at(const chart::OverlayModel& model, chart::PixelPoint at) {
  if (!model.layout) return {};
  const chart::OverlayMapping& v = model.view;
  return chart::hit_grip(*model.layout, (at.x - v.origin_x) / (v.scale_x != 0 ? v.scale_x : 1),
                         (at.y - v.origin_y) / (v.scale_y != 0 ? v.scale_y : 1));
}

// Entries 0 and 2 are one axis, 1 and 3 the other. One axis alone gives 1 or 2. For corners,
// {1,1,0,0} and {0,0,1,1} give 4, as they lie on the same diagonal, and {0,1,1,0} gives 5. No edge
// at all gives 2.
std::uint8_t edge_rule(const std::array<std::uint8_t, 4>& e) {
  const bool horizontal = e[0] != 0 || e[2] != 0;
  const bool vertical = e[1] != 0 || e[3] != 0;
  if (horizontal && vertical) return e[0] == e[1] ? 4 : 5;
  return e[0] == e[2] && e[0] == 0 ? 2 : 1;
}

// Whether the new chart still offers the selected element.
bool still_offered(const chart::OverlayModel& model, const chart::HitTarget& target) {
  if (!model.layout) return false;
  const chart::ChartData& data = model.layout->chart.data;
  // A waterfall's elements are its plotted stacks (its totals' bars among them), more than the
  // data's series.
  const std::uint64_t series = model.layout->chart.kind == chart::ChartKind::waterfall
                                   ? chart::waterfall_stack_count(data.series.size())
                                   : data.series.size();
  const std::uint64_t categories = data.categories.size();
  using T = chart::HitTarget;
  return std::visit(
      [&](const auto& t) -> bool {
        using V = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<V, T::Series>)
          return t.series < series;
        else if constexpr (std::is_same_v<V, T::Point> || std::is_same_v<V, T::Label>)
          return t.series < series && t.category < categories;
        else if constexpr (std::is_same_v<V, T::Category>)
          return t.category < categories;
        else if constexpr (std::is_same_v<V, T::Annotation>)
          return t.index < model.layout->items.size();
        else
          return true;
      },
      target.target);
}

// What the chart shows, as far as its overlay geometry tells: its value labels, annotation texts
// and pie slices (not the marks and lines its kind draws them with).
bool same_chart_data(const chart::OverlayChart& a, const chart::OverlayChart& b) {
  return a.labels.size() == b.labels.size() &&
         a.annotation_boxes.size() == b.annotation_boxes.size() && a.pie.slices == b.pie.slices;
}

}  // namespace

// Decides whether a press, preview or edit outlives a new record. A field that is missing from
// this comparison could change under a running drag without ending it.
bool handle_models_equal(const chart::HandleModel& a, const chart::HandleModel& b) {
  return chart::loaded_chart_eq(a.chart, b.chart) && a.drawn == b.drawn && a.primary == b.primary &&
         a.second == b.second && a.labels == b.labels && a.label_offsets == b.label_offsets &&
         a.area == b.area && a.items == b.items && a.grips == b.grips && a.segments == b.segments &&
         a.marks == b.marks && a.shape_box == b.shape_box && a.frame_box == b.frame_box &&
         a.scale == b.scale && a.gap == b.gap && a.gap_adjustable == b.gap_adjustable &&
         a.ticks == b.ticks && a.fine_steps == b.fine_steps;
}

void set_overlay_chart(chart::OverlayModel& model, std::optional<chart::HandleModel> handles,
                       const OverlayTransform& transform) {
  const chart::OverlayMapping view{transform.origin_x, transform.origin_y, transform.scale_x,
                                   transform.scale_y};
  if (!model.layout && !handles) {
    model.hover_handle.reset();
    model.view = view;
    return refresh(model);
  }
  // The same chart was read again: the layout and view are replaced, but a press or an edit in
  // progress goes on.
  if (model.layout && handles && handle_models_equal(*model.layout, *handles)) {
    model.layout = std::move(handles);
    model.view = view;
    return refresh(model);
  }
  // The chart differs, so states that refer to grips and positions of the old layout are dropped
  // before the new one is stored.
  model.pressed.reset();
  model.preview_slot.reset();
  model.drag_shown.reset();
  if (model.edit) {
    model.edit.reset();
    if (model.events) model.events(chart::OverlayEvent{chart::OverlayEvent::Focus{false}});
    refresh(model);
  }
  if (!handles) model.hover_handle.reset();
  model.layout = std::move(handles);
  model.view = view;
  // The pointer may be still while the grips have moved beneath it, so the hovered one is looked
  // up again. This has to follow the assignment of layout and view, since grip_at uses both.
  if (model.last_point) {
    const chart::GripId grip = grip_at(model, *model.last_point);
    if (grip.kind != chart::grip::nothing)
      model.hover_handle = grip;
    else
      model.hover_handle.reset();
  }
  refresh(model);
}

void sync_overlay_targets(chart::OverlayModel& model, std::optional<chart::OverlayChart> chart,
                          bool targets) {
  const std::vector<chart::HitTarget> before = model.selection;
  // A move or change of kind alone keeps the selection, and so does new data in the same box. Both
  // together are taken as another chart: a moved chart that goes from 4 labels to 5 loses its
  // selection.
  const bool moved_and_changed =
      chart && model.geometry &&
      (chart->box != model.geometry->box || chart->kind != model.geometry->kind) &&
      !same_chart_data(*chart, *model.geometry);
  // The selection also goes when there was no geometry before, as after hide_overlay. Otherwise
  // only the elements the new layout no longer has are removed.
  if (!chart || !targets || !model.geometry || moved_and_changed) {
    model.selection.clear();
    if (!targets) {
      model.press = chart::ChartPress::none;
      model.pressed.reset();
    }
  } else {
    std::erase_if(model.selection,
                  [&](const chart::HitTarget& t) { return !still_offered(model, t); });
  }
  // Replaced only now, because the comparison above needs the former geometry.
  model.geometry = std::move(chart);
  model.selection_enabled = targets;
  // The overlay's events have no selection kind yet: the toolbar reads the selection back.
  (void)before;
  refresh(model);
}

void reset_overlay_hover(chart::OverlayModel& model) {
  // A press or drag still relies on these fields, so the hover stays until it has ended.
  if (model.press != chart::ChartPress::none || model.pressed || model.frame_drag) return;
  // With nothing to clear, the refresh is saved.
  if (!model.hover && !model.hover_handle && !model.hover_frame_edges && !model.last_point &&
      !model.tip && !model.preview_slot)
    return;
  model.last_point.reset();
  model.hover_handle.reset();
  model.hover_frame_edges.reset();
  model.hover.reset();
  model.tip.reset();
  model.preview_slot.reset();
  refresh(model);
}

std::uint8_t overlay_pointer_target(const chart::OverlayModel& model) {
  std::uint8_t kind = chart::grip::nothing;
  std::array<std::uint8_t, 4> detail{};
  // The first state that is set decides: a running frame drag, then hovered frame edges, then the
  // pressed grip, then the hovered one. The pressed grip thus keeps its cursor while the pointer
  // passes over others.
  if (model.frame_drag) {
    kind = chart::grip::frame;
    detail = model.frame_drag->edges;
  } else if (model.hover_frame_edges) {
    kind = chart::grip::frame;
    detail = *model.hover_frame_edges;
  } else if (model.pressed) {
    kind = model.pressed->grip.kind;
    detail = model.pressed->grip.detail;
  } else if (model.hover_handle) {
    kind = model.hover_handle->kind;
    detail = model.hover_handle->detail;
  }
  // Horizontal bars swap the two axis answers: kind 0 gives 1 for upright columns and 2 for bars,
  // and kind 2 the reverse.
  const bool flag = model.layout && bars_horizontal(*model.layout);
  switch (kind) {
    case 0:
    case 3:
      return flag ? 2 : 1;
    case 1:
    case 6:
    case 11:
    case 12:
      return 3;
    case 2:
    case 4:
    case 5:
      return flag ? 1 : 2;
    case 7:
      return edge_rule(detail);
    case 8:
      return detail[0] != 0 && detail[0] != 2 ? 2 : 1;
    case 9:
    case 10:
      return 1;
    case 255:
      return 0;
    default:
      return 1;
  }
}

// One set per thread, made on first use and returned by reference so that it can be filled in.
// run_queued_events tests its entry before calling, so an unset one is skipped.
OverlayInputSeams& overlay_input_seams() {
  static thread_local OverlayInputSeams seams;
  return seams;
}

}  // namespace corvella::windows
