// The chart toolbar's state machine on the presentation program's UI thread: the
// `ToolbarController`, the causes that reach it, the effects its step function asks for, and the
// dispatch that keeps it from being re-entered.
//
// Everything that can change what the toolbar should show reaches the controller as a
// `ToolbarEvent` (slide_tools/neighbours.h). `step_toolbar_controller` is pure: it changes the
// controller and answers effects, which are carried out only after the controller was released,
// because posting, starting timers or hiding windows may re-enter it. An event that arrives while
// the controller is in use waits in a queue and is stepped by the next user, before that user's
// own work; a toolbar message that arrives then waits in a mask and is posted again.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <desktop/win32.h>

#include "chart/toolbar_controller.h"
#include "slide_tools/neighbours.h"

namespace corvella::windows {

// The controller's record and its causes are the chart engine's (chart/toolbar_controller.h),
// named here as the add-in uses them.
using chart::cause_event;
using chart::CurrentChart;
using chart::pane_waking_causes;
using chart::PendingPress;
using chart::RightPressNote;
using chart::ToolbarAnchor;
using chart::ToolbarCause;
using chart::ToolbarController;
using chart::ToolbarHover;
using chart::ToolbarInstant;
using chart::wakes_pane;

// What the controller asks for, carried out after it was released.
struct ToolbarEffect {
  enum class Kind : std::uint8_t {
    StartAfterCommandTimer,  // timer 3 on the toolbar window for `duration`
    PostRefresh,             // WM_APP+1 to the toolbar window
    RefreshNow,              // the caller refreshes at once
    WakePane,                // WM_APP+3 to the task pane, once until it handled it
    HideAll,                 // hide the overlays and the toolbar window
  };
  Kind kind = Kind::PostRefresh;
  std::chrono::nanoseconds duration{0};
  bool operator==(const ToolbarEffect&) const = default;
};

inline constexpr std::chrono::milliseconds toolbar_refresh_throttle{500};
inline constexpr std::chrono::milliseconds after_command_delay{250};
inline constexpr UINT_PTR after_command_timer_id = 3;

// The transition function: changes `controller` for `event` at `now` and answers the effects.
std::vector<ToolbarEffect> step_toolbar_controller(ToolbarController& controller,
                                                   const ToolbarEvent& event, ToolbarInstant now);

// ---- the thread's controller ----

// The UI thread's controller, made empty on first use.
ToolbarController& thread_state();
// Whether a user holds the controller for writing.
bool toolbar_controller_in_use();
// Events that arrived while the controller was in use, oldest first.
std::vector<ToolbarEvent>& pending_toolbar_events();
// Bit n: WM_APP+n (1..7) arrived while the controller was in use and is to be posted again.
std::uint32_t& deferred_toolbar_messages();
// The chart toolbar window of this thread (null while it does not exist).
HWND& toolbar_window();
// Whether a chart of ours is selected, as last published by the refresh; and its process-wide
// mirrors for the command hooks and the tooltip hook.
bool& charts_selected();
extern bool charts_selected_for_commands;
extern bool charts_selected_for_tips;
// Coalescing flag of WM_APP+3 to the task pane (the pane clears it when it handled it).
bool& pane_selection_posted();

// The clock the controller reads (steady_clock unless a test set another; null puts it back).
using ToolbarClock = ToolbarInstant (*)();
void set_toolbar_clock(ToolbarClock clock);
ToolbarInstant toolbar_now();

// Where the effects reach beyond the toolbar window, set by the add-in at connection. Unset, the
// pane is not woken and only the toolbar window is hidden.
struct ToolbarNeighbours {
  // The task pane window when it is there, has its data, is not being written and holds a
  // circle preview query; null otherwise.
  std::function<HWND()> pane_wanting_selection;
  // Hides the main chart overlay and the overlays of the toolbar's charts.
  std::function<void()> hide_chart_overlays;
  // Marks the toolbar window's record as not placed (so the next painting places it again).
  std::function<void(HWND)> mark_not_placed;
};
ToolbarNeighbours& toolbar_neighbours();

// Takes the whole queue, leaving it empty, and steps the controller through each event in
// arrival order with one instant; answers all effects in order.
std::vector<ToolbarEffect> drain_toolbar_events(ToolbarController& controller);

// The only way to feed an event. With the controller free: drain, step the event, release, run
// the effects and answer whether they asked for a refresh. In use: the event is queued and the
// answer is false.
bool dispatch_toolbar_event(const ToolbarEvent& event);

// Carries out the effects in order; true when one of them was `RefreshNow`.
bool run_toolbar_effects(std::span<const ToolbarEffect> effects);

// Posts WM_APP+n again for every bit of the deferred mask, lowest first, and clears the mask.
void repost_deferred_messages();

// What the toolbar window's outer procedure asks before handling a message: true when the
// message is one of the toolbar's own (WM_APP+1..7, marked in the mask) or timer 3 (dropped:
// it fires again) arriving while the controller is in use, so it is answered 0 unhandled.
bool defer_toolbar_message(UINT message, WPARAM wparam);

// The write guard of the settle steps: taking it drains the queue; `release` logs the notes,
// runs the effects (a refresh they ask for becomes `RefreshSoon`) and posts deferred messages.
// The destructor releases when `release` was not called.
class ToolbarUse {
 public:
  ToolbarUse();
  ~ToolbarUse();
  ToolbarUse(const ToolbarUse&) = delete;
  ToolbarUse& operator=(const ToolbarUse&) = delete;
  ToolbarController& controller() { return thread_state(); }
  // Effects of this use's own work, run after the queued events' effects.
  void add_effects(std::span<const ToolbarEffect> effects);
  void release();

 private:
  std::vector<ToolbarEffect> effects_;
  bool held_ = true;
};

// Runs `work` on the controller through the settle steps; nothing when it is in use.
template <class Work>
auto with_toolbar_controller(Work&& work)
    -> std::optional<decltype(work(std::declval<ToolbarController&>()))> {
  if (toolbar_controller_in_use()) return std::nullopt;
  ToolbarUse use;
  auto result = work(use.controller());
  use.release();
  return result;
}

// The settle steps with one piece of work: clears `anchor`, answering whether it was set
// (false, too, when the controller is in use).
bool settle_toolbar_controller();

}  // namespace corvella::windows
