// The label a chart window shows when the pointer rests over its chart: every pointer move over
// the overlay starts a rest, the toolbar's frames come due when a rest reaches the label's delay,
// and a frame puts the label on the overlay as its tip and draws it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_map>

#include <pane_ui/chart_hover.h>
#include <pane_ui/window_surface.h>

#include "chart_handles/chart_handles.h"
#include "chart_toolbar/controller.h"
#include "chart_toolbar/window_record.h"

namespace corvella::windows {

namespace {

constexpr double hover_notice_rest = 0.060;  // seconds at rest before the rested notice
constexpr double hover_label_rest = 0.350;   // seconds at rest before the label is made
constexpr float hover_rest_reach = 3;        // overlay pixels a resting pointer may wander

std::unordered_map<const OverlayHost*, pane_ui::ChartHoverState>& hover_states() {
  thread_local std::unordered_map<const OverlayHost*, pane_ui::ChartHoverState> states;
  return states;
}

// Seconds on the desktop's clock, which the frame timers follow.
double hover_now() {
  return static_cast<double>(GetTickCount64()) / 1000.0;
}

// The toolbar's frame timer armed for the hosts' next due frame.
void arm_toolbar_frame() {
  HWND toolbar = toolbar_window();
  ToolbarWindowRecord* record = toolbar != nullptr ? toolbar_record_of(toolbar) : nullptr;
  const std::optional<std::chrono::nanoseconds> due = hover_frame_due();
  if (record == nullptr || !due) return;
  pane_ui::schedule_frame_timer(record->frame_timer, toolbar, due);
}

// The toolbar's record of the main host names the label it shows.
void show_tip_to_toolbar(const OverlayHost& host) {
  ChartOverlaysStandIn& overlays = chart_overlays();
  if (overlays.main && overlay_registry().main_host.get() == &host)
    overlays.main->tip = host.model.tip;
}

}  // namespace

void note_overlay_pointer(OverlayHost& host, chart::PixelPoint at) {
  pane_ui::ChartHoverState& hover = hover_states()[&host];
  const bool resting_here =
      hover.rest_since &&
      std::hypot(at.x - hover.rest_point.x, at.y - hover.rest_point.y) <= hover_rest_reach;
  // A label the overlay dropped meanwhile (the pointer left it) is made again after a new rest.
  const bool label_dropped = hover.hover_label && !host.model.tip;
  if (resting_here && !label_dropped) return;
  if (hover.hover_label) {
    host.model.tip.reset();
    show_tip_to_toolbar(host);
  }
  pane_ui::note_pointer_move(hover, at, hover_now());
  arm_toolbar_frame();
}

void forget_overlay_hovers() {
  hover_states().clear();
}

std::optional<std::chrono::nanoseconds> hover_frame_due() {
  const double now = hover_now();
  std::optional<double> soonest;
  for (OverlayHost* host : chart_windows_with_current()) {
    const auto found = hover_states().find(host);
    if (found == hover_states().end() || !host->shown) continue;
    const pane_ui::ChartHoverState& hover = found->second;
    if (!hover.rest_since) continue;
    const bool notice_due = hover.notices_on && !hover.rest_notified;
    if (hover.hover_label && !notice_due) continue;
    const double rest = notice_due ? hover_notice_rest : hover_label_rest;
    const double wait = std::max(0.0, *hover.rest_since + rest - now);
    soonest = soonest ? std::min(*soonest, wait) : wait;
  }
  if (!soonest) return std::nullopt;
  // To the nearest nanosecond: the clock's seconds in doubles put a rest due in 60 ms a hair
  // either side of it, and the frame takes a rest that short by a hair as come.
  return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(*soonest * 1e9)));
}

void run_hover_frames() {
  const double now = hover_now();
  for (OverlayHost* host : chart_windows_with_current()) {
    const auto found = hover_states().find(host);
    if (found == hover_states().end() || host->model_in_use) continue;
    pane_ui::ChartHoverState& hover = found->second;
    hover.shown = host->shown;
    if (!host->shown) {
      hover_states().erase(found);
      continue;
    }
    hover.busy = !overlay_idle(host->model);
    const pane_ui::HoverFrame frame = pane_ui::chart_hover_label(hover, host->model, now);
    if (frame.rested && host->model.events) {
      // A pointer resting on the chart may be about to drag it: its package is read back now,
      // so that the drag's rebuild does not wait for it.
      host->model.events(chart::OverlayEvent{chart::OverlayEvent::ReadBack{}});
      run_overlay_events(*host);
    }
    if (!frame.label_changed || !hover.hover_label) continue;
    host->model.tip = pane_ui::hover_tip_of(*hover.hover_label);
    show_tip_to_toolbar(*host);
    if (host->model.sync_ui) host->model.sync_ui();
    render_and_present(*host);
  }
}

}  // namespace corvella::windows
