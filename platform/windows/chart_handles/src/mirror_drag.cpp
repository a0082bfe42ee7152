// A drag repeated on the charts shown together: the gap and scale grips give every chart that
// has one the same command, a frame grip scales every chart's frame together as one box, and a
// plot side moves the same side of every chart by the same distance.
#include <algorithm>
#include <array>
#include <cmath>

#include <chart/plot_drag.h>

#include "chart_handles/chart_handles.h"

namespace corvella::windows {

namespace {

// One grip of the kind anywhere in the layout is enough; a layout with no grips gives false.
bool has_grip(const chart::HandleModel& layout, std::uint8_t kind) {
  return std::any_of(layout.grips.begin(), layout.grips.end(),
                     [kind](const chart::Grip& g) { return g.kind == kind; });
}

// The position of a side of the inner plot (0 left, 1 top, 2 right, 3 bottom).
double side_position(double left, double top, double width, double height, std::uint8_t side) {
  // Sides 2 and 3 are derived from the size: a box with left 10 and width 200 has its right side
  // at 210. Any value above 2 is taken as the bottom.
  switch (side) {
    case 0:
      return left;
    case 1:
      return top;
    case 2:
      return left + width;
    default:
      return top + height;
  }
}

// Keeps the command and leaves the new frame, the new plot box, the snap lines and the caption at
// their defaults, since those describe the dragged chart and not the one that receives the copy.
std::optional<chart::DragOutcome> command_only(const chart::DragOutcome& preview) {
  chart::DragOutcome copy;
  copy.command = preview.command;
  return copy;
}

// One axis of frames resized together: the anchor and the factor that take the raiser's frame
// edge to where the drag put it, about the far edge of the group's union.
struct AxisScale {
  double anchor = 0;
  double factor = 1;
};

// With a union from 0 to 200 and an own frame from 20 to 100, dragging the high edge to 150 gives
// anchor 0 and factor 150 / 100 = 1.5. The own high edge then lands on 150, and the union's high
// edge on 300.
AxisScale axis_scale(bool low_edge, bool high_edge, double union_low, double union_high,
                     double own_low, double own_high, double new_low, double new_high) {
  AxisScale out;
  // The high edge wins when both are flagged. With neither flagged the result stays at anchor 0
  // and factor 1, which leaves the axis unchanged.
  if (high_edge) {
    out = {union_low, (new_high - union_low) / (own_high - union_low)};
  } else if (low_edge) {
    out = {union_high, (union_high - new_low) / (union_high - own_low)};
  }
  // The division gives infinity or NaN when the own edge lies on the anchor, and the factor is
  // zero or negative when the edge is dragged onto the anchor or past it. Either would collapse or
  // flip the frames, so the axis then keeps its size.
  if (!std::isfinite(out.factor) || !(out.factor > 0)) out = {};
  return out;
}

// A frame grip dragged on one chart: every chart's frame scaled with it as one box. None when a
// frame or the dragged chart's new frame is unknown.
std::optional<std::vector<std::optional<chart::DragOutcome>>> frames_scaled_together(
    const std::vector<OverlayHost*>& group, const OverlayHost& raiser,
    const chart::DragOutcome& preview, const std::array<std::uint8_t, 4>& edges) {
  if (!preview.new_frame) return std::nullopt;
  std::vector<chart::TextBox> frames;
  chart::TextBox all{};
  std::optional<chart::TextBox> own;
  for (const OverlayHost* host : group) {
    const std::optional<chart::TextBox> frame = chart::plot_frame_of(*host->model.layout);
    if (!frame) return std::nullopt;
    // The first frame seeds the union. Starting from the zeroed box would stretch it to the
    // origin: frames from 50 to 150 and from 200 to 300 must give 50 to 300, not 0 to 300.
    if (frames.empty()) all = *frame;
    all = {std::min(all.left, frame->left), std::min(all.top, frame->top),
           std::max(all.right, frame->right), std::max(all.bottom, frame->bottom)};
    // The dereferences of own below rely on the raiser being in the group, which mirror_drag
    // checks before it calls.
    if (host == &raiser) own = frame;
    frames.push_back(*frame);
  }
  const chart::TextBox& to = *preview.new_frame;
  // The flags stand in the order left, top, right, bottom, so 0 and 2 belong to the horizontal
  // axis and 1 and 3 to the vertical one.
  const AxisScale across = axis_scale(edges[0] != 0, edges[2] != 0, all.left, all.right, own->left,
                                      own->right, to.left, to.right);
  const AxisScale down = axis_scale(edges[1] != 0, edges[3] != 0, all.top, all.bottom, own->top,
                                    own->bottom, to.top, to.bottom);
  const auto map = [](double v, const AxisScale& a) {
    return (v - a.anchor) * a.factor + a.anchor;
  };
  std::vector<std::optional<chart::DragOutcome>> previews(group.size());
  for (std::size_t i = 0; i < group.size(); ++i) {
    const chart::TextBox& f = frames[i];
    const chart::TextBox mapped{map(f.left, across), map(f.top, down), map(f.right, across),
                                map(f.bottom, down)};
    previews[i] = chart::plot_frame_scaled(*group[i]->model.layout, mapped);
    if (group[i] == &raiser && previews[i]) {
      previews[i]->snap_lines = preview.snap_lines;
      previews[i]->caption = preview.caption;
    }
  }
  return previews;
}

}  // namespace

void mirror_drag(OverlayHost& raiser, const chart::OverlayEvent::Mirror& mirror) {
  std::vector<OverlayHost*> group;
  for (OverlayHost* host : chart_windows())
    if (host->mode == OverlayMode::slot && host->shown) group.push_back(host);
  // Events are drained after the input that raised them, so the raiser may no longer be shown in a
  // slot by now.
  if (std::find(group.begin(), group.end(), &raiser) == group.end()) return;
  // This runs before anything is written, so a refusal leaves no chart half updated. The layouts
  // dereferenced further down rely on it too.
  for (const OverlayHost* host : group)
    if (host->model_in_use || !host->model.layout) return;  // all of them or none

  // Runs parallel to the group by index. An entry left empty clears what that chart was showing
  // when the results are stored at the end.
  std::vector<std::optional<chart::DragOutcome>> previews(group.size());
  const std::uint8_t kind = mirror.grip.kind;
  std::optional<std::vector<std::optional<chart::DragOutcome>>> scaled;
  if (kind == chart::grip::frame && mirror.preview)
    scaled = frames_scaled_together(group, raiser, *mirror.preview, mirror.grip.detail);
  const bool together = scaled.has_value();
  if (together) previews = std::move(*scaled);
  // Also the fallback for a frame grip whose frames could not be scaled together: no branch below
  // handles that kind for other charts, so only the raiser gets a preview.
  for (std::size_t i = 0; !together && i < group.size(); ++i) {
    OverlayHost& host = *group[i];
    if (!mirror.preview) continue;
    const chart::DragOutcome& preview = *mirror.preview;
    if (&host == &raiser) {
      previews[i] = preview;
      continue;
    }
    const chart::HandleModel& layout = *host.model.layout;
    if (kind == chart::grip::gap || kind == chart::grip::scale) {
      const bool has_one = kind == chart::grip::gap ? has_grip(layout, chart::grip::gap)
                                                    : has_grip(layout, chart::grip::scale);
      if (has_one && preview.command) previews[i] = command_only(preview);
    } else if (kind == chart::grip::plot_side && preview.new_plot_box) {
      // For a plot side the first detail value is the side's number, whereas for a frame grip the
      // same array holds four edge flags.
      const std::uint8_t side = mirror.grip.detail[0];
      const chart::HandleModel& own = *raiser.model.layout;
      const double old_side =
          side_position(own.frame.left, own.frame.top, own.frame.width, own.frame.height, side);
      const chart::TextBox& moved = *preview.new_plot_box;
      const double new_side = side_position(moved.left, moved.top, moved.right - moved.left,
                                            moved.bottom - moved.top, side);
      // The distance is shared, not the position: if the raiser's left side goes from 40 to 55, a
      // chart whose left side is at 60 gets 75.
      const double d = new_side - old_side;
      const chart::PlotFrame& f = layout.frame;
      const double at = side_position(f.left, f.top, f.width, f.height, side) + d;
      // The coordinate along the side is set to its middle, so the point passed on lies on the
      // moved side of this chart's own plot.
      if (side == 0 || side == 2)
        previews[i] = chart::plot_side_drag(layout, side, at, f.top + f.height / 2);
      else
        previews[i] = chart::plot_side_drag(layout, side, f.left + f.width / 2, at);
    }
  }

  // Must come before the loop that stores the previews, because that loop moves them out and the
  // commands are read from them here.
  if (mirror.final) {
    std::vector<std::pair<std::int32_t, chart::MenuAction>> batch;
    for (std::size_t i = 0; i < group.size(); ++i) {
      const OverlayHost& host = *group[i];
      if (!host.chart_key || !previews[i] || !previews[i]->command) continue;
      batch.emplace_back(static_cast<std::int32_t>(*host.chart_key),
                         chart::MenuAction{chart::MenuAction::Edit{*previews[i]->command}});
    }
    if (!batch.empty()) {
      overlay_handover().mirror_batch = std::move(batch);
      wake_chart_toolbar();
    }
  }

  for (std::size_t i = 0; i < group.size(); ++i) {
    OverlayHost& host = *group[i];
    const bool other = &host != &raiser;
    const bool plot_kind = kind == chart::grip::plot_side || kind == chart::grip::frame;
    // While the drag runs, the other charts' overlays cover the whole window they are attached to;
    // the final event takes this back below unless a dragged picture is still shown.
    if (other && plot_kind && !mirror.final && host.attached != nullptr) {
      RECT rect{};
      if (GetWindowRect(host.attached, &rect)) set_overlay_area(host, rect);
    }
    // Read again because waking the toolbar, changing areas and drawing earlier hosts have run
    // since the first check.
    if (host.model_in_use) continue;
    // At the end the result passes from the live preview to drag_shown, so the chart goes on
    // showing it after the drag. An empty result clears both.
    if (mirror.final) {
      host.model.preview_slot.reset();
      host.model.drag_shown = std::move(previews[i]);
    } else {
      host.model.preview_slot = std::move(previews[i]);
    }
    if (host.model.sync_ui) host.model.sync_ui();
    if (other && mirror.final && !host.model.drag_shown) set_overlay_area(host, std::nullopt);
    render_and_present(host);
  }
}

}  // namespace corvella::windows
