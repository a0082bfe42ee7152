// The hover view: while the pointer moves over the slide view, one of the program's charts that
// is not the selected one shows its hover view in the chart overlay, so that it reacts to the
// pointer before it is selected; when the pointer leaves it, the hover ends.
//
// What this needs of the chart toolbar (its state with the slots, their hit test, its selected
// charts, the deferred-message mask and its window effects) and of the chart overlay (its
// windows, the hover it shows, the pointer passed on) are named stand-ins until those exist:
// `ToolbarStateStandIn`, `ChartInputStandIn` and `ChartOverlayStandIn`, one per UI thread, each
// recording what it was asked.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <chart/handles.h>
#include <chart/toolbar_controller.h>
#include <core/geometry.h>
#include <desktop/win32.h>
#include <oleauto/oleauto.h>

namespace corvella::windows {

// A chart's box on the slide, in points.
using SlotBox = core::ShapeBox;
// The slide view's transform: the chart toolbar's own (chart/toolbar_controller.h).
using chart::ViewTransform;
struct ScreenBox {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  bool operator==(const ScreenBox&) const = default;
};
// The box in screen pixels: each edge rounded half away from zero and clamped to the 32-bit
// range, NaN as 0.
ScreenBox slot_screen_box(const SlotBox& box, const ViewTransform& view);

// ---- the chart toolbar's state (stand-in) ----

// A window effect the toolbar's state asks for, run by `close_toolbar_window`.
struct ToolbarStandInEffect {
  enum class Kind : std::uint8_t {
    start_timer,        // the toolbar's timer 3, after `delay_ms`
    post_refresh,       // WM_APP+1 to the toolbar window
    post_pane_overlay,  // WM_APP+3 to the task pane window, once until handled
    hide_window,        // hide the toolbar window
    end_hover,          // end the overlay's hover
  };
  Kind kind = Kind::start_timer;
  std::uint32_t delay_ms = 0;
  bool operator==(const ToolbarStandInEffect&) const = default;
};

// The changed charts a group command handed the toolbar: the command's tag and the ids.
struct SlotReset {
  std::uint8_t tag = 0;
  std::vector<std::int32_t> changes;
  bool operator==(const SlotReset&) const = default;
};

// The chart toolbar's per-thread state as the hover view and the group commands use it.
struct ToolbarStateStandIn {
  chart::ToolbarController table;         // the program's charts on the current slide (its slots)
  std::vector<std::uint32_t> slot_order;  // the slots' shape ids, first (bottom) to last (top)
  std::optional<ViewTransform> view;      // none: no slide view to map to
  double zoom = 1;
  std::vector<std::int32_t> selected_charts;  // the list of selected charts, or the one
  bool overlay_open_on_selected = false;      // the toolbar's own overlay is open on it
  std::vector<std::string> log;               // lines collected for the add-in log
  std::vector<ToolbarStandInEffect> effects;  // effects asked for, run by close_toolbar_window
  bool refresh_due = false;                   // what close_toolbar_window answers
  bool borrowed = false;

  // Recorded for observing the stand-in, and what it is told to do.
  int chart_record_updates = 0;
  int slot_list_updates = 0;
  int pending_updates_applied = 0;
  std::vector<SlotReset> slot_resets;
  std::vector<ToolbarStandInEffect> effects_run;
  std::vector<std::uint32_t> overlay_refreshes;
  std::optional<std::string> overlay_refresh_failure;  // set: refresh_chart_overlay fails
  // Brings the slots up to date for the current slide; unset, they stay as they are.
  std::function<void(ToolbarStateStandIn&, IDispatch*)> slot_list_source;
};
ToolbarStateStandIn& toolbar_state_stand_in();

// The toolbar's state borrowed for a short stretch; a second borrow while one is open is refused
// (`held` false) instead of sharing the state.
class ToolbarStateBorrow {
 public:
  ToolbarStateBorrow();
  ~ToolbarStateBorrow();
  ToolbarStateBorrow(const ToolbarStateBorrow&) = delete;
  ToolbarStateBorrow& operator=(const ToolbarStateBorrow&) = delete;
  bool held() const { return held_; }
  ToolbarStateStandIn& state() { return toolbar_state_stand_in(); }
  void end();

 private:
  bool held_ = false;
};

// `toolbar_chart_record`, the slot list for the current slide, the pending slot updates and
// `toolbar_reset_slots` of the toolbar (the reset asks for a refresh).
void toolbar_chart_record(ToolbarStateStandIn& state);
void update_toolbar_slots(ToolbarStateStandIn& state, IDispatch* application);
void apply_pending_slot_updates(ToolbarStateStandIn& state);
void toolbar_reset_slots(ToolbarStateStandIn& state, std::uint8_t tag,
                         std::span<const std::int32_t> changes);
// The hit test: the last slot whose pixel box holds the point, else the last whose box grown on
// every side by round(max(zoom, 1) * 7) pixels holds it.
std::optional<std::uint32_t> hit_test_slots(const ToolbarStateStandIn& state, std::int32_t x,
                                            std::int32_t y);

// What a borrow of the state left to do once it ends: its log lines, the window effects it asked
// for and whether a refresh is due.
struct ToolbarWork {
  std::vector<std::string> lines;
  std::vector<ToolbarStandInEffect> effects;
  bool refresh_due = false;
};
ToolbarWork take_toolbar_work(ToolbarStateStandIn& state);
// Runs the effects in order; true when a refresh (`toolbar_state` tag 4) is due.
bool close_toolbar_window(const ToolbarWork& work, HWND toolbar_window);
// Writes the lines as "chart toolbar: " + line, runs the effects (handing the toolbar the refresh
// record when they answer true), then posts the deferred messages to the toolbar window.
void finish_toolbar_work(const ToolbarWork& work, HWND toolbar_window);

// ---- the window under the pointer (stand-in for the chart input's facts) ----

struct ChartInputStandIn {
  bool menu_open = false;          // the chart menu window is open
  bool press_in_progress = false;  // the chart mouse hook has a press in progress
  HWND slide_view = nullptr;       // the slide view last seen under the pointer
};
ChartInputStandIn& chart_input_stand_in();

enum class PointerWindow : std::uint8_t { slide_view, overlay, other };
struct PointerFacts {
  PointerWindow window = PointerWindow::other;
  bool menu_open = false;
  bool press_in_progress = false;
};
// Classifies the window by its class name (up to 64 units): "mdiClass", which it remembers as
// the thread's slide view, "CorvellaChartOverlay", or another.
PointerFacts window_for_overlay(std::int32_t x, std::int32_t y, HWND window);

// ---- the chart overlay (stand-in) ----

// A chart's hover view for the overlay.
struct HoverView {
  std::uint32_t shape = 0;
  ScreenBox screen;
  SlotBox points;
  std::optional<chart::HandleModel> handles;
};

struct ShownHover {
  HWND owner = nullptr;
  std::uint32_t shape = 0;
  ScreenBox screen;
  bool operator==(const ShownHover&) const = default;
};

struct ChartOverlayStandIn {
  bool windows_exist = false;
  bool create_fails = false;       // set: create_overlay_windows fails
  std::optional<HoverView> hover;  // the hover it shows
  bool holds_capture = false;      // it holds the mouse capture
  std::vector<ShownHover> shown;   // each show_chart_overlay
  std::vector<std::pair<std::int32_t, std::int32_t>> pointer_moves;
  int windows_created = 0;
  int hovers_finished = 0;
};
ChartOverlayStandIn& chart_overlay_stand_in();

bool create_overlay_windows();
void show_chart_overlay(HWND owner, HoverView view, const ScreenBox& box);
void overlay_pointer_moved(std::int32_t x, std::int32_t y);
// Ends what the overlay shows for a hovered chart and releases a capture it holds.
void finish_handle_drag();

// ---- the hover view ----

struct PointerChart {
  std::uint32_t shape = 0;
  ScreenBox screen;
  bool operator==(const PointerChart&) const = default;
};
// The program's chart under the pointer and its box in screen pixels; none without a view
// transform, when nothing is hit, or when the chart hit is a selected one.
std::optional<PointerChart> chart_under_pointer(ToolbarStateStandIn& state, IDispatch* application,
                                                std::int32_t x, std::int32_t y);
// The hover view of that chart: none when it has no slot, its overlay could not be rebuilt, or
// its entry is missing or not ready.
std::optional<HoverView> hover_view_for(ToolbarStateStandIn& state, IDispatch* application,
                                        std::uint32_t shape, const ScreenBox& box);
// Pointer moves over the slide view (screen pixels) and the window under the pointer.
void show_hover_view(HWND toolbar_window, std::int32_t x, std::int32_t y, HWND under);

// Puts the thread's toolbar state, chart input and overlay stand-ins back to their defaults.
void reset_hover_stand_ins();

}  // namespace corvella::windows
