// What a chart overlay asks of the presentation and of the chart toolbar, and the overlay
// window's input. An overlay (`OverlayHost`) never changes the slide itself: its model raises
// `OverlayEvent`s into the host's queue, and `run_overlay_events` carries them out afterwards,
// outside the model's borrow: moving the chart and its shapes in one undo entry, taking and
// giving back the focus, building the snap lines, handing commands, selections, resizes and
// mirrored drags to the toolbar (woken by one WM_APP+3 at most).
//
//   install_chart_handles();             // the overlay windows' input reaches the overlays
//   overlay_window_input(host, window, WM_LBUTTONDOWN, MK_LBUTTON, {x, y});
//   // ... the model raised events; they ran, and the toolbar was woken for its share
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <chart/overlay_edit.h>
#include <desktop/win32.h>
#include <oleauto/com_ptr.h>

#include "overlay_host/overlay_host.h"

namespace corvella::windows {

// ---- the host's event queue ----

// One host's queue and its change counter (counting the events that change the chart: `Action`,
// `Move`, `ModelAction`, `Resize` and a final `Mirror`).
struct OverlayEventQueue {
  std::deque<chart::OverlayEvent> events;
  std::uint64_t changes = 0;
};

// The host's queue, made with its sink on first use: the model's `events` pushes into it.
OverlayEventQueue& overlay_event_queue(OverlayHost& host);
void push_overlay_event(OverlayEventQueue& queue, chart::OverlayEvent event);
// Drains the host's queue and carries out every event taken, in order; failures are logged.
void run_overlay_events(OverlayHost& host);

// A `Mirror` event of the host: the drag repeated on every chart shown with it (the slot hosts
// shown together); at the final one their commands go to the toolbar as one batch.
void mirror_drag(OverlayHost& host, const chart::OverlayEvent::Mirror& mirror);

// ---- handing work to the chart toolbar ----

struct ToolbarItem {
  chart::MenuAction action;
  std::int32_t chart_id = 0;
  bool flag = false;  // set only by `FlaggedAction`: the nudge continues the undo entry
};

// The thread's hand-over slots beside the toolbar's own (`overlay_requests`: the pending
// selection, the resize, the woken flag and the redraw-after flag).
struct OverlayHandover {
  std::deque<ToolbarItem> actions;
  std::optional<std::vector<std::pair<std::int32_t, chart::MenuAction>>> mirror_batch;
  int wake_posts = 0;  // WM_APP+3 posted by the overlays
};
OverlayHandover& overlay_handover();

// Posts WM_APP+3 to the toolbar unless one is in flight; the woken flag only on success.
void wake_chart_toolbar();
void queue_toolbar_action(OverlayHost& host, chart::MenuAction action, bool flag);
std::vector<std::pair<chart::MenuAction, bool>> take_toolbar_actions(std::int32_t chart_id);
// The pending selection given to the toolbar at once (when it shows a single chart).
void hand_selection_to_toolbar();
// The action's text in log lines: the kind's name, with its payload for Edit, Select and Shape.
std::string menu_action_text(const chart::MenuAction& action);

// ---- what `Move` reaches beyond the overlay ----

struct ChartHandlesLinks {
  // The shapes the toolbar keeps with its chart (moved with it); unset, none.
  std::function<std::vector<std::int32_t>(std::int32_t chart_id)> toolbar_shape_ids;
  // Whether shapes are selected beside the toolbar's charts (the toolbar's selection frame);
  // unset, the host's own extent decides.
  std::function<bool()> shapes_selected_beside;
};
ChartHandlesLinks& chart_handles_links();

// The thread's saved focus (`Focus` true saves the window that had it).
struct SavedFocus {
  bool set = false;
  HWND window = nullptr;
};
SavedFocus& saved_focus();

// ---- the overlay window's input ----

// The screen point in the host's overlay pixels: minus the layer's origin, divided by the
// window's scale (its DPI over 96, never below 1).
std::pair<double, double> overlay_point_to_local(const OverlayHost& host, std::int32_t x,
                                                 std::int32_t y);
// One pointer, key or focus message the overlay window gave the host; whether it was handled.
bool overlay_window_input(OverlayHost& host, HWND window, UINT message, WPARAM wparam, POINT at);

// ---- the hover label ----

// A pointer move over the host's overlay: a new rest starts (the label shown goes) unless the
// pointer stays within a few pixels of where it rests.
void note_overlay_pointer(OverlayHost& host, chart::PixelPoint at);
void forget_overlay_hovers();
// How long until a host's rest is due for its label; none while no rest is timed.
std::optional<std::chrono::nanoseconds> hover_frame_due();
// One frame of every shown host's hover label: a label made is set as the overlay's tip and
// drawn.
void run_hover_frames();

// The hosts' events run here and the toolbar takes its share on WM_APP+3.
void install_overlay_events();
// The same, and the overlay windows' input reaches the overlays (the windows then take the
// presses over the charts they show).
void install_chart_handles();
void uninstall_chart_handles();

}  // namespace corvella::windows
