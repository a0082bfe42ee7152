// A drag repeated on the charts shown together: the gap and scale grips give every chart that
// has one the same command, a plot side moves the same side of every chart by the same distance.
#include <algorithm>

#include <chart/plot_drag.h>

#include "chart_handles/chart_handles.h"

namespace corvella::windows {

namespace {

bool has_grip(const chart::HandleModel& layout, std::uint8_t kind) {
  return std::any_of(layout.grips.begin(), layout.grips.end(),
                     [kind](const chart::Grip& g) { return g.kind == kind; });
}

// The position of a side of the inner plot (0 left, 1 top, 2 right, 3 bottom).
double side_position(double left, double top, double width, double height, std::uint8_t side) {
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

std::optional<chart::DragOutcome> command_only(const chart::DragOutcome& preview) {
  chart::DragOutcome copy;
  copy.command = preview.command;
  return copy;
}

}  // namespace

void mirror_drag(OverlayHost& raiser, const chart::OverlayEvent::Mirror& mirror) {
  std::vector<OverlayHost*> group;
  for (OverlayHost* host : chart_windows())
    if (host->mode == OverlayMode::slot && host->shown) group.push_back(host);
  if (std::find(group.begin(), group.end(), &raiser) == group.end()) return;
  for (const OverlayHost* host : group)
    if (host->model_in_use || !host->model.layout) return;  // all of them or none

  std::vector<std::optional<chart::DragOutcome>> previews(group.size());
  const std::uint8_t kind = mirror.grip.kind;
  for (std::size_t i = 0; i < group.size(); ++i) {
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
      const std::uint8_t side = mirror.grip.detail[0];
      const chart::HandleModel& own = *raiser.model.layout;
      const double old_side =
          side_position(own.frame.left, own.frame.top, own.frame.width, own.frame.height, side);
      const chart::TextBox& moved = *preview.new_plot_box;
      const double new_side = side_position(moved.left, moved.top, moved.right - moved.left,
                                            moved.bottom - moved.top, side);
      const double d = new_side - old_side;
      const chart::PlotFrame& f = layout.frame;
      const double at = side_position(f.left, f.top, f.width, f.height, side) + d;
      if (side == 0 || side == 2)
        previews[i] = chart::plot_side_drag(layout, side, at, f.top + f.height / 2);
      else
        previews[i] = chart::plot_side_drag(layout, side, f.left + f.width / 2, at);
    }
  }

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
    if (other && kind == chart::grip::plot_side && !mirror.final && host.attached != nullptr) {
      RECT rect{};
      if (GetWindowRect(host.attached, &rect)) set_overlay_area(host, rect);
    }
    if (host.model_in_use) continue;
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
