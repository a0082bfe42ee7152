// The chart menu callbacks and the outcome dispatcher, over the model and through the window.
#include <gtest/gtest.h>

#include "desktop/desktop.h"
#include "menu_items.h"
#include "pane_ui/chart_menu_callbacks.h"
#include "pane_ui/pane_platform.h"
#include "pane_ui/ui_window.h"

namespace chart_menu_tests {
namespace {

using pane_ui::ChartMenuModel;
using pane_ui::MenuOutcome;
using pane_ui::MenuWindowAction;

// Follows pointer, key and wheel input through the chart menu. The first tests call the callbacks
// on a bare model, such as the one built here with a swatch grid, a disabled row, a plain row and
// a long list. The others send input to a real menu window: its callbacks change the model or
// yield an outcome, the dispatcher redraws or closes the menu, and the owner's handler gets an
// action. The fixture therefore fills the model and places the menu before it binds the callbacks,
// and records each action it receives.
ChartMenuModel hover_menu() {
  return pane_ui::fresh_chart_menu_model(
      {with_children(row("Fill"), swatches(20)), with_children(row("Off", false), plain_rows(2)),
       row("Plain"), with_children(row("Fonts"), plain_rows(20))});
}

TEST(ChartMenuCallbacks, hovering_opens_submenus_of_enabled_rows_only) {
  ChartMenuModel model = hover_menu();
  // Row 0 is enabled and has children, so a negative row that is clamped to it opens its submenu
  // as well.
  pane_ui::on_menu_row_hover(model, -3);  // counts as 0
  EXPECT_EQ(model.highlight, 0u);
  EXPECT_EQ(model.open_submenu, 0u);
  pane_ui::on_submenu_row_hover(model, 4);
  EXPECT_EQ(model.sub_highlight, 4u);
  EXPECT_TRUE(model.focus_in_submenu);
  pane_ui::on_menu_row_hover(model, 1);  // disabled: highlighted, nothing opens
  EXPECT_EQ(model.highlight, 1u);
  EXPECT_FALSE(model.open_submenu);
  // Moving back onto the main list takes the focus from the submenu, even when the row under the
  // pointer opens nothing.
  EXPECT_FALSE(model.focus_in_submenu);
  pane_ui::on_menu_row_hover(model, 3);
  EXPECT_EQ(model.open_submenu, 3u);
  // The highlight 4 belonged to the first submenu; carried over, it would mark an unrelated row of
  // this one.
  EXPECT_FALSE(model.sub_highlight);  // another submenu opened afresh
  pane_ui::on_menu_row_hover(model, 2);
  EXPECT_FALSE(model.open_submenu);
  EXPECT_EQ(pane_ui::on_menu_row_hover(model, 40), none);  // past the end: highlight only
}

TEST(ChartMenuCallbacks, a_swatch_grid_click_uses_the_shown_row_unchanged) {
  ChartMenuModel model = hover_menu();
  pane_ui::on_menu_row_click(model, 0);
  model.sub_scroll = 5;
  EXPECT_EQ(pane_ui::on_submenu_row_click(model, 3), run(named("Swatch 3")));
  pane_ui::on_menu_row_click(model, 3);
  model.sub_scroll = 5;
  // In a scrolled list the scroll is added to the shown row, 3 + 5 = 8. The same click in the grid
  // above gave swatch 3, since a grid is drawn from its first swatch.
  EXPECT_EQ(pane_ui::on_submenu_row_click(model, 3), run(named("Row 8")));
  EXPECT_EQ(pane_ui::on_menu_dismiss(model), MenuOutcome{MenuOutcome::Close{}});
}

class ChartMenuDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    // The window is created on the simulated desktop, so that has to be in place first.
    desktop::install(&desk);
    auto made = pane_ui::ChartMenuWindow::create();
    ASSERT_TRUE(made) << made.error();
    state = std::make_shared<pane_ui::ChartMenuState>();
    state->window = std::move(*made);
    ASSERT_TRUE(pane_ui::chart_menu_model(*state, {row("Delete"), size_row("Font size", "12"),
                                                   with_children(row("Fill"), swatches(10))}));
    pane_ui::chart_menu_scale(*state, 100, 100, {0, 0, 1600, 1000}, 1.0F);
    pane_ui::bind_chart_menu_callbacks(state, [this](const MenuWindowAction& action) {
      actions.push_back(action);
      // Taken at the moment of the call, this tells whether the menu closes before or after the
      // owner hears of the action.
      shown_when_handled.push_back(state->menu_shown);
    });
  }
  void TearDown() override {
    // The fixture lets go of the state, and with it the window, and updates the toolkit while the
    // desktop is still installed.
    state.reset();
    pane_ui::update_toolkit();
    desktop::install(nullptr);
  }
  void click(double x, double y) {
    pane_ui::UiWindow& window = state->window->window();
    // The pointer is moved there first, as with a real mouse, so the row is hovered before the
    // press reaches it.
    window.mouse_move({x, y});
    window.mouse_press({x, y}, Qt::LeftButton);
    window.mouse_release({x, y}, Qt::LeftButton);
    state->window->render(1.0);
  }
  // The middle of shown main row `row` (no separators).
  double row_y(int row) const { return state->window->main_y() + 4 + 30 * row + 15; }

  desktop::SimDesktop desk;
  std::shared_ptr<pane_ui::ChartMenuState> state;
  std::vector<MenuWindowAction> actions;
  // Runs parallel to actions: entry i says whether the menu was still shown when action i arrived.
  std::vector<bool> shown_when_handled;
};

TEST_F(ChartMenuDispatch, a_click_runs_and_closes_a_stepper_runs_and_stays_the_ground_closes) {
  // The "+" of the font size row's stepper: 116 from the row's right end, then 88 on.
  click(state->window->main_x() + 4 + 240 - 116 + 98, row_y(1));
  ASSERT_EQ(actions.size(), 1u);
  // Kind 1 is an action that leaves the menu open, kind 0 one that closes it, and kind 2 a close
  // with nothing to run.
  EXPECT_EQ(actions[0].kind, 1);
  EXPECT_TRUE(shown_when_handled[0]);
  EXPECT_EQ(state->model.items[1].field->text, "13");
  EXPECT_EQ(state->window->main_rows()[1].value_text, "13");  // drawn again

  click(state->window->main_x() + 60, row_y(0));
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[1], (MenuWindowAction{0, named("Delete")}));
  // The menu is already hidden when the handler runs, so a handler may put up something else at
  // once.
  EXPECT_FALSE(shown_when_handled[1]);

  // The click on Delete closed the menu, so it is marked as shown again for the click outside it.
  state->menu_shown = true;
  click(520, 5);
  ASSERT_EQ(actions.size(), 3u);
  EXPECT_EQ(actions[2].kind, 2);
  EXPECT_FALSE(state->menu_shown);
}

TEST_F(ChartMenuDispatch, hovering_a_row_opens_its_cascade_in_the_window) {
  state->window->window().mouse_move({state->window->main_x() + 60, row_y(2)});
  state->window->render(1.0);
  EXPECT_EQ(state->model.open_submenu, 2u);
  EXPECT_EQ(state->window->open_row(), 2);
  EXPECT_TRUE(state->window->cascade_compact());
  EXPECT_EQ(state->window->cascade_rows().size(), 10u);
  // Opening a cascade changes only the model and the drawing, so the owner hears nothing.
  EXPECT_TRUE(actions.empty());
}

TEST_F(ChartMenuDispatch, keys_and_characters_reach_the_model_and_the_window_while_shown) {
  // Moving the highlight gives the owner nothing to do, so no action comes back. The first press
  // goes to row 0 and the second to the font size row.
  EXPECT_FALSE(pane_ui::chart_menu_apply(*state, pane_ui::MenuKey::down));
  EXPECT_FALSE(pane_ui::chart_menu_apply(*state, pane_ui::MenuKey::down));
  EXPECT_EQ(state->window->main_highlight(), 1);
  pane_ui::chart_menu_key_input(*state, U'2');
  pane_ui::chart_menu_key_input(*state, U'0');
  EXPECT_TRUE(state->window->main_rows()[1].value_active);
  EXPECT_EQ(state->window->main_rows()[1].value_text, "20");
  // Enter takes the typed 20 as the new size. Unlike the stepper, which keeps the menu open, this
  // closes it.
  const auto action = pane_ui::chart_menu_apply(*state, pane_ui::MenuKey::enter);
  ASSERT_TRUE(action);
  EXPECT_EQ(action->kind, 0);
  EXPECT_FALSE(state->menu_shown);
  // Closed, the menu takes nothing more.
  EXPECT_FALSE(pane_ui::chart_menu_apply(*state, pane_ui::MenuKey::escape));
  pane_ui::chart_menu_key_input(*state, U'5');
  EXPECT_FALSE(state->model.typed);
}

TEST_F(ChartMenuDispatch, the_wheel_scrolls_the_cascade_under_the_pointer_only) {
  ASSERT_TRUE(pane_ui::chart_menu_model(
      *state, {with_children(row("Fonts"), plain_rows(30)), row("Plain")}));
  pane_ui::chart_menu_scale(*state, 100, 100, {0, 0, 1600, 1000}, 0.0F);  // taken as 1
  EXPECT_EQ(state->placement.scale, 1.0F);
  pane_ui::activate_row(state->model, 0);
  // activate_row changes only the model. The window must be drawn before cascade_x is read below,
  // or the cascade would have no current place.
  pane_ui::draw_chart_menu(*state->window, state->model, state->placement);
  pane_ui::chart_menu_scroll(*state, 50, 3);  // over the main list: it shows every row
  EXPECT_EQ(state->model.sub_scroll, 0u);
  pane_ui::chart_menu_scroll(*state, state->window->cascade_x() + 10, 3);
  EXPECT_EQ(state->model.sub_scroll, 3u);
  EXPECT_EQ(state->window->cascade_rows().front().label, "Row 3");
  // The position is the share of rows above the window, 3 of 30.
  EXPECT_NEAR(state->window->cascade_scroll_position(), 0.1, 1e-9);
  EXPECT_NEAR(state->window->cascade_visible_fraction(), 14.0 / 30, 1e-9);
}

TEST_F(ChartMenuDispatch, a_gone_menu_is_not_drawn_and_a_callback_still_reaches_the_owner) {
  pane_ui::MenuDispatcher dispatcher;
  dispatcher.state = state;
  int handled = 0;
  dispatcher.handler = [&](const MenuWindowAction&) { ++handled; };
  auto gone = std::make_shared<pane_ui::ChartMenuState>();
  dispatcher.state = gone;
  // The test drops its own hold on the menu state before the outcome is dispatched; the handler
  // must be called all the same.
  gone.reset();
  pane_ui::dispatch_menu_outcome(dispatcher, {MenuOutcome::Close{}});
  EXPECT_EQ(handled, 1);
  // A one-shot callback runs once and lets go of what it held.
  auto held = std::make_shared<int>(0);
  auto once = pane_ui::one_shot([held](int add) { *held += add; });
  once(2);
  once(5);
  // The second call does nothing, otherwise the sum would be 7.
  EXPECT_EQ(*held, 2);
  // The callback captured a copy of the pointer. A count of 1 while the callback itself still
  // exists shows that the copy went away after the first run.
  EXPECT_EQ(held.use_count(), 1);
}

}  // namespace
}  // namespace chart_menu_tests
