// The chart menu callbacks and the outcome dispatcher.
#include "pane_ui/chart_menu_callbacks.h"

#include <algorithm>

namespace pane_ui {

namespace {

std::size_t shown(int row) {
  return static_cast<std::size_t>(std::max(row, 0));
}

// Runs one model operation on the state unless another handler is at work on it, then hands the
// outcome to the dispatcher with the state released.
template <class Operation>
void handle(const std::shared_ptr<MenuDispatcher>& dispatcher, Operation operation) {
  std::shared_ptr<ChartMenuState> state = dispatcher->state.lock();
  if (!state || state->in_use) return;
  state->in_use = true;
  MenuOutcome outcome = operation(state->model);
  state->in_use = false;
  state.reset();
  dispatch_menu_outcome(*dispatcher, std::move(outcome));
}

}  // namespace

void dispatch_menu_outcome(const MenuDispatcher& dispatcher, MenuOutcome outcome) {
  std::shared_ptr<ChartMenuState> state = dispatcher.state.lock();
  std::optional<MenuWindowAction> action;
  if (auto* run = std::get_if<MenuOutcome::Run>(&outcome.outcome)) {
    if (state) state->menu_shown = false;
    action = MenuWindowAction{0, std::move(run->action)};
  } else if (auto* stay = std::get_if<MenuOutcome::RunAndStay>(&outcome.outcome)) {
    action = MenuWindowAction{1, std::move(stay->action)};
  } else if (std::holds_alternative<MenuOutcome::Close>(outcome.outcome)) {
    if (state) state->menu_shown = false;
    action = MenuWindowAction{2, {}};
  }
  // The handler may open another menu or close this one: the state is let go of meanwhile.
  state.reset();
  if (action && dispatcher.handler) dispatcher.handler(*action);
  state = dispatcher.state.lock();
  if (!state || !state->window || std::this_thread::get_id() != dispatcher.thread) return;
  draw_chart_menu(*state->window, state->model, state->placement);
}

MenuOutcome on_menu_row_hover(ChartMenuModel& model, int shown_row) {
  hover_row(model, model.scroll + shown(shown_row));
  return {};
}

MenuOutcome on_menu_row_click(ChartMenuModel& model, int shown_row) {
  return activate_row(model, model.scroll + shown(shown_row));
}

MenuOutcome on_submenu_row_hover(ChartMenuModel& model, int shown_row) {
  hover_sub_row(model, row_offset(model, true) + shown(shown_row));
  return {};
}

MenuOutcome on_submenu_row_click(ChartMenuModel& model, int shown_row) {
  return activate_sub_row(model, row_offset(model, true) + shown(shown_row));
}

MenuOutcome on_menu_row_step(ChartMenuModel& model, int shown_row, bool up) {
  return step_row_value(model, false, shown(shown_row), up);
}

MenuOutcome on_submenu_row_step(ChartMenuModel& model, int shown_row, bool up) {
  return step_row_value(model, true, shown(shown_row), up);
}

MenuOutcome on_menu_dismiss(ChartMenuModel&) {
  return {MenuOutcome::Close{}};
}

void bind_chart_menu_callbacks(const std::shared_ptr<ChartMenuState>& state,
                               MenuActionHandler handler) {
  if (!state || !state->window) return;
  auto dispatcher = std::make_shared<MenuDispatcher>();
  dispatcher->state = state;
  dispatcher->handler = std::move(handler);
  ChartMenuWindow& window = *state->window;
  window.on_row_hovered([dispatcher](int row) {
    handle(dispatcher, [row](ChartMenuModel& model) { return on_menu_row_hover(model, row); });
  });
  window.on_row_activated([dispatcher](int row) {
    handle(dispatcher, [row](ChartMenuModel& model) { return on_menu_row_click(model, row); });
  });
  window.on_row_stepped([dispatcher](int row, bool up) {
    handle(dispatcher,
           [row, up](ChartMenuModel& model) { return on_menu_row_step(model, row, up); });
  });
  window.on_cascade_row_hovered([dispatcher](int row) {
    handle(dispatcher, [row](ChartMenuModel& model) { return on_submenu_row_hover(model, row); });
  });
  window.on_cascade_row_activated([dispatcher](int row) {
    handle(dispatcher, [row](ChartMenuModel& model) { return on_submenu_row_click(model, row); });
  });
  window.on_cascade_row_stepped([dispatcher](int row, bool up) {
    handle(dispatcher,
           [row, up](ChartMenuModel& model) { return on_submenu_row_step(model, row, up); });
  });
  window.on_dismissed([dispatcher] {
    handle(dispatcher, [](ChartMenuModel& model) { return on_menu_dismiss(model); });
  });
  window.on_text_edited([dispatcher](bool in_cascade, int row, const QString& text) {
    handle(dispatcher, [&](ChartMenuModel& model) {
      set_typed_text(model, in_cascade, shown(row), text.toStdString());
      return MenuOutcome{};
    });
  });
}

}  // namespace pane_ui
