/*
 * Turns toolbar events into changes of one controller state and a list of effects, which are run
 * only once the controller is free again. dispatch_toolbar_event steps an event at once, or queues
 * it while the controller is held; whoever takes the controller next drains that queue first, so
 * events keep their order. ToolbarUse holds the controller over a longer stretch and, on release,
 * writes the notes, runs the effects and reposts the window messages put off meanwhile. The state
 * in the unnamed namespace is thread_local, so each thread has its own controller, queue and
 * window handle.
 */
#include "chart_toolbar/controller.h"

#include <cstdlib>
#include <string_view>

#include "base/addin_log.h"

namespace corvella::windows {

bool charts_selected_for_commands = false;
bool charts_selected_for_tips = false;

namespace {

thread_local ToolbarController controller_state;
thread_local bool controller_held = false;
thread_local std::vector<ToolbarEvent> queued_events;
thread_local std::uint32_t deferred_messages = 0;
thread_local HWND toolbar_hwnd = nullptr;
thread_local bool published_charts_selected = false;
thread_local bool pane_posted = false;
thread_local ToolbarClock toolbar_clock = nullptr;
thread_local ToolbarNeighbours neighbours;

using Effects = std::vector<ToolbarEffect>;

// A request that comes sooner than toolbar_refresh_throttle after the last one let through is
// dropped, not postponed. With last_refresh empty the request passes at once.
void throttled_refresh(ToolbarController& controller, ToolbarInstant now, Effects& effects) {
  if (controller.last_refresh && now - *controller.last_refresh < toolbar_refresh_throttle) return;
  controller.last_refresh = now;
  effects.push_back({ToolbarEffect::Kind::PostRefresh});
}

void step_cause(ToolbarController& controller, std::uint32_t code, std::uint32_t value,
                ToolbarInstant now, Effects& effects) {
  const auto cause = static_cast<ToolbarCause>(code);
  // Shape ids are unique only within one slide, so ids kept across such a change could match other
  // shapes.
  if (cause == ToolbarCause::Slide || cause == ToolbarCause::Window)
    controller.selected_ids.reset();
  controller.causes.emplace_back(code, value);
  if (wakes_pane(code)) {
    // Lets refresh_view_transform try again after an earlier failure.
    controller.transform_failed = false;
    effects.push_back({ToolbarEffect::Kind::WakePane});
  }
  // Causes are recorded and the pane is woken even while the toolbar is closed; only refreshes and
  // the timer need it open.
  if (!controller.active) return;
  const bool command_like = cause == ToolbarCause::Undo || cause == ToolbarCause::Command;
  if (command_like) controller.command_seen = true;
  // An undo changes the slide only once the program ran it: the timer below refreshes then.
  if (cause != ToolbarCause::Undo) throttled_refresh(controller, now, effects);
  if (command_like) {
    controller.after_command_pending = true;
    effects.push_back({ToolbarEffect::Kind::StartAfterCommandTimer, after_command_delay});
  }
}

void log_toolbar_note(std::string_view note) {
  std::string line = "chart toolbar: ";
  line += note;
  write_addin_log(line);
}

}  // namespace

std::vector<ToolbarEffect> step_toolbar_controller(ToolbarController& controller,
                                                   const ToolbarEvent& event, ToolbarInstant now) {
  Effects effects;
  const auto value = [&event](std::size_t index) { return event.values[index]; };
  switch (event.tag) {
    case toolbar_opened:
      controller.active = true;
      break;
    case toolbar_closed:
      controller.active = false;
      controller.after_command_pending = false;
      // The first refresh after the toolbar opens again must not be throttled by one from before
      // it closed.
      controller.last_refresh.reset();
      break;
    case toolbar_cause:
      step_cause(controller, static_cast<std::uint32_t>(value(0)),
                 static_cast<std::uint32_t>(value(1)), now, effects);
      break;
    case toolbar_id_replaced:
      if (controller.selected_ids) {
        // With served ids {4, 9}, an event replacing 4 by 12 leaves {12, 9}: the place in the list
        // is kept.
        for (std::int32_t& id : *controller.selected_ids) {
          if (id == value(0)) id = value(1);
        }
      }
      break;
    case toolbar_refresh_soon:
      if (controller.active) throttled_refresh(controller, now, effects);
      break;
    case toolbar_refresh_now:
      controller.last_refresh.reset();
      effects.push_back({ToolbarEffect::Kind::RefreshNow});
      break;
    case toolbar_after_command:
      controller.after_command_pending = false;
      // sync_toolbar_with_selection takes this flag and then clears command_seen.
      controller.after_command_due = true;
      controller.causes.emplace_back(static_cast<std::uint32_t>(ToolbarCause::Command), 0u);
      effects.push_back({ToolbarEffect::Kind::RefreshNow});
      break;
    case toolbar_pointer_moved: {
      if (!controller.anchor.set) break;
      // In 64 bits: the distance between two 32-bit coordinates may not fit in 32.
      const std::int64_t dx = std::llabs(std::int64_t{value(0)} - controller.anchor.x);
      const std::int64_t dy = std::llabs(std::int64_t{value(1)} - controller.anchor.y);
      // The limits themselves still count as near: with the anchor at x = 100 and a limit of 4, x
      // = 104 changes nothing and x = 105 hides. Clearing the anchor keeps further moves from
      // asking for HideAll again.
      if (dx > value(2) || dy > value(3)) {
        controller.anchor = {};
        effects.push_back({ToolbarEffect::Kind::HideAll});
      }
      break;
    }
    default:
      break;  // an unknown tag changes nothing
  }
  return effects;
}

ToolbarController& thread_state() {
  return controller_state;
}

bool toolbar_controller_in_use() {
  return controller_held;
}

std::vector<ToolbarEvent>& pending_toolbar_events() {
  return queued_events;
}

std::uint32_t& deferred_toolbar_messages() {
  return deferred_messages;
}

HWND& toolbar_window() {
  return toolbar_hwnd;
}

bool& charts_selected() {
  return published_charts_selected;
}

bool& pane_selection_posted() {
  return pane_posted;
}

void set_toolbar_clock(ToolbarClock clock) {
  toolbar_clock = clock;
}

ToolbarInstant toolbar_now() {
  return toolbar_clock != nullptr ? toolbar_clock() : std::chrono::steady_clock::now();
}

ToolbarNeighbours& toolbar_neighbours() {
  return neighbours;
}

// Steps the queued events in the order they came. Both callers set controller_held first, so an
// event dispatched meanwhile is queued and not stepped in between.
std::vector<ToolbarEffect> drain_toolbar_events(ToolbarController& controller) {
  Effects effects;
  if (queued_events.empty()) return effects;
  const ToolbarInstant now = toolbar_now();
  // A step never dispatches, but take the queue whole first all the same, so that an event
  // queued meanwhile waits for the next user instead of being stepped out of order.
  const std::vector<ToolbarEvent> events = std::exchange(queued_events, {});
  for (const ToolbarEvent& event : events) {
    Effects more = step_toolbar_controller(controller, event, now);
    effects.insert(effects.end(), more.begin(), more.end());
  }
  return effects;
}

// False means the event was queued, or that no immediate refresh is wanted; true asks the caller
// to refresh now.
bool dispatch_toolbar_event(const ToolbarEvent& event) {
  if (controller_held) {
    queued_events.push_back(event);
    return false;
  }
  controller_held = true;
  Effects effects = drain_toolbar_events(controller_state);
  Effects own = step_toolbar_controller(controller_state, event, toolbar_now());
  effects.insert(effects.end(), own.begin(), own.end());
  // Freed before the effects run, because ShowWindow sends messages at once and the neighbour
  // callbacks can lead back here; such events are then stepped and not queued.
  controller_held = false;
  return run_toolbar_effects(effects);
}

bool run_toolbar_effects(std::span<const ToolbarEffect> effects) {
  // Several RefreshNow effects melt into one answer, so the caller refreshes once.
  bool refresh = false;
  for (const ToolbarEffect& effect : effects) {
    const HWND window = toolbar_hwnd;
    switch (effect.kind) {
      case ToolbarEffect::Kind::StartAfterCommandTimer:
        if (window != nullptr) {
          const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(effect.duration);
          SetTimer(window, after_command_timer_id, static_cast<UINT>(ms.count()), nullptr);
        }
        break;
      case ToolbarEffect::Kind::PostRefresh:
        if (window != nullptr) PostMessageW(window, WM_APP + 1, 0, 0);
        break;
      case ToolbarEffect::Kind::RefreshNow:
        refresh = true;
        break;
      case ToolbarEffect::Kind::WakePane: {
        const HWND pane =
            neighbours.pane_wanting_selection ? neighbours.pane_wanting_selection() : nullptr;
        if (pane == nullptr || pane_posted) break;
        pane_posted = true;
        // A failed post must clear the flag, or the test above would block every later wake of the
        // pane.
        if (!PostMessageW(pane, WM_APP + 3, 0, 0)) pane_posted = false;
        break;
      }
      case ToolbarEffect::Kind::HideAll:
        if (neighbours.hide_chart_overlays) neighbours.hide_chart_overlays();
        if (window != nullptr && GetWindowLongPtrW(window, GWLP_USERDATA) != 0) {
          if (neighbours.mark_not_placed) neighbours.mark_not_placed(window);
          ShowWindow(window, SW_HIDE);
        }
        break;
    }
  }
  return refresh;
}

void repost_deferred_messages() {
  // Bit n stands for WM_APP + n, so a mask of 0b1010 posts WM_APP + 1 and WM_APP + 3. A message
  // put off several times comes back once, and without a window the mask is dropped.
  const std::uint32_t mask = std::exchange(deferred_messages, 0u);
  if (toolbar_hwnd == nullptr) return;
  for (UINT bit = 1; bit <= 7; ++bit) {
    if ((mask & (1u << bit)) != 0) PostMessageW(toolbar_hwnd, WM_APP + bit, 0, 0);
  }
}

bool defer_toolbar_message(UINT message, WPARAM wparam) {
  if (!controller_held) return false;
  if (message >= WM_APP + 1 && message <= WM_APP + 7) {
    // WM_APP is 0x8000 with its low three bits zero, so WM_APP + 3 gives bit 3.
    deferred_messages |= 1u << (message & 7u);
    return true;
  }
  // The timer needs no bit in the mask: a SetTimer timer fires again until it is killed.
  return message == WM_TIMER && wparam == after_command_timer_id;
}

ToolbarUse::ToolbarUse() {
  // Taking the controller twice is a programming fault; every entry point tests first.
  if (controller_held) std::abort();
  controller_held = true;
  // Events queued earlier are stepped before the new user sees the controller; their effects wait
  // for release.
  effects_ = drain_toolbar_events(controller_state);
}

ToolbarUse::~ToolbarUse() {
  if (held_) release();
}

void ToolbarUse::add_effects(std::span<const ToolbarEffect> effects) {
  effects_.insert(effects_.end(), effects.begin(), effects.end());
}

void ToolbarUse::release() {
  if (!held_) return;
  // Cleared first, so that the destructor does nothing after an early release.
  held_ = false;
  const std::vector<std::string> notes = std::exchange(controller_state.deferred_notes, {});
  controller_held = false;
  for (const std::string& note : notes)
    log_toolbar_note(note);
  const Effects effects = std::exchange(effects_, {});
  if (run_toolbar_effects(effects)) dispatch_toolbar_event(toolbar_refresh_event);
  repost_deferred_messages();
}

bool settle_toolbar_controller() {
  return with_toolbar_controller(
             [](ToolbarController& controller) { return std::exchange(controller.anchor, {}).set; })
      .value_or(false);
}

}  // namespace corvella::windows
