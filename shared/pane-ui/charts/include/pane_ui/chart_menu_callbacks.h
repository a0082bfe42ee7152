// The chart menu component's callbacks turned into model operations, and the one dispatcher
// every outcome goes through: it tells the menu's owner (run and close, run and stay, closed)
// and draws the menu again while its window still exists on the thread that made it.
//
//   bind_chart_menu_callbacks(state, [](const MenuWindowAction& action) { queue(action); });
//
// Each callback takes the state for its model operation only and lets go of it before the
// dispatcher runs, so the owner's handler may open another menu or read this one.
#pragma once

#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "pane_ui/chart_menu.h"
#include "pane_ui/chart_menu_window.h"

namespace pane_ui {

using MenuActionHandler = std::function<void(const MenuWindowAction&)>;

struct MenuDispatcher {
  std::weak_ptr<ChartMenuState> state;  // the menu may already be gone
  MenuActionHandler handler;
  std::thread::id thread = std::this_thread::get_id();  // the thread the menu was made on
};

// `None` only redraws; `Run` clears `menu_shown` and hands the action on (kind 0); `RunAndStay`
// hands it on (kind 1) and keeps the menu; `Close` clears `menu_shown` (kind 2).
void dispatch_menu_outcome(const MenuDispatcher& dispatcher, MenuOutcome outcome);

// ---- the callbacks' model operations (shown row numbers; a negative one counts as 0) ----

MenuOutcome on_menu_row_hover(ChartMenuModel& model, int shown_row);
MenuOutcome on_menu_row_click(ChartMenuModel& model, int shown_row);
MenuOutcome on_submenu_row_hover(ChartMenuModel& model, int shown_row);
MenuOutcome on_submenu_row_click(ChartMenuModel& model, int shown_row);
MenuOutcome on_menu_row_step(ChartMenuModel& model, int shown_row, bool up);
MenuOutcome on_submenu_row_step(ChartMenuModel& model, int shown_row, bool up);
MenuOutcome on_menu_dismiss(ChartMenuModel& model);

// Installs the window's seven callbacks and its value fields' typed-text reports; each holds the
// state weakly and hands its outcome to one dispatcher.
void bind_chart_menu_callbacks(const std::shared_ptr<ChartMenuState>& state,
                               MenuActionHandler handler);

// A callable that runs `f` once and then lets go of what it captured.
template <class F>
auto one_shot(F f) {
  auto held = std::make_shared<std::optional<F>>(std::move(f));
  return [held](auto&&... args) {
    if (!held->has_value()) return;
    F run = std::move(**held);
    held->reset();
    run(std::forward<decltype(args)>(args)...);
  };
}

}  // namespace pane_ui
