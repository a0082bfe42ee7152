// The model operations behind clicks, typed values and the stepper arrows.
#include <gtest/gtest.h>

#include "menu_items.h"
#include "pane_ui/chart_menu.h"

namespace chart_menu_tests {
namespace {

using pane_ui::ChartMenuModel;
using pane_ui::MenuOutcome;

TEST(ActivateRow, a_disabled_or_missing_row_answers_none_and_changes_nothing) {
  // Indexes 0 and 1 are disabled, the second one with a submenu behind it; index 7 lies past the
  // end. Comparing whole models also catches a highlight or submenu that changed by mistake.
  const ChartMenuModel before = pane_ui::fresh_chart_menu_model(
      {row("Off", false), with_children(row("Sub", false), plain_rows(2))});
  for (std::size_t index : {0u, 1u, 7u}) {
    ChartMenuModel model = before;
    EXPECT_EQ(pane_ui::activate_row(model, index), none);
    EXPECT_EQ(model, before);
  }
  ChartMenuModel model = before;
  EXPECT_EQ(pane_ui::activate_sub_row(model, 0), none);  // no submenu is open
}

TEST(ActivateRow, reopening_a_submenu_keeps_its_highlight_and_another_starts_afresh) {
  std::vector<ChartMenuItem> second = plain_rows(20);
  // With row 0 disabled, a fresh highlight in B must land on 1, which tells it apart from a plain
  // reset to 0.
  second[0].enabled = false;
  ChartMenuModel model = pane_ui::fresh_chart_menu_model(
      {with_children(row("A"), plain_rows(20)), with_children(row("B"), second)});
  pane_ui::activate_row(model, 0);
  // These values stand for a user who has moved within A's submenu. Activating A again must keep
  // them, while activating B must replace them.
  model.sub_highlight = 5;
  model.sub_scroll = 3;
  pane_ui::activate_row(model, 0);
  EXPECT_EQ(model.sub_highlight, 5u);
  EXPECT_EQ(model.sub_scroll, 3u);
  pane_ui::activate_row(model, 1);
  EXPECT_EQ(model.open_submenu, 1u);
  EXPECT_EQ(model.sub_highlight, 1u);  // its first enabled row
  EXPECT_EQ(model.sub_scroll, 0u);
  EXPECT_TRUE(model.focus_in_submenu);
  // The index counts within the open submenu, now B's, so 4 answers the action of B's "Row 4".
  EXPECT_EQ(pane_ui::activate_sub_row(model, 4), run(named("Row 4")));
}

TEST(ActivateRow, a_value_field_starts_typing_from_its_text_or_from_nothing) {
  ChartMenuModel model = pane_ui::fresh_chart_menu_model(
      {size_row("Size", "12"), title_row("Title", "Sales"), title_row("Empty", "")});
  struct Case {
    std::size_t index;
    std::string typed;
  };
  // One model runs through all cases, so each activation also has to take the typing over from the
  // row before. The number field starts empty despite its "12", while the title field starts with
  // "Sales".
  for (const Case& c : {Case{0, ""}, Case{1, "Sales"}, Case{2, ""}}) {
    SCOPED_TRACE(c.index);
    // Set beforehand so that the last check proves activation clears the flag.
    model.typed_invalid = true;
    EXPECT_EQ(pane_ui::activate_row(model, c.index), none);
    EXPECT_EQ(model.typed, c.typed);
    EXPECT_EQ(model.typed_row, c.index);
    EXPECT_EQ(model.highlight, c.index);
    EXPECT_FALSE(model.typed_in_submenu);
    EXPECT_FALSE(model.typed_invalid);
  }
}

TEST(SetTypedText, only_the_row_being_typed_takes_the_text) {
  ChartMenuModel model =
      pane_ui::fresh_chart_menu_model({title_row("Title", "Sales"), title_row("Other", "x")});
  pane_ui::activate_row(model, 0);
  // The first call names the wrong row, the second the right index but in the submenu; neither may
  // touch the text.
  pane_ui::set_typed_text(model, false, 1, "nope");
  pane_ui::set_typed_text(model, true, 0, "nope");
  EXPECT_EQ(model.typed, "Sales");
  model.typed_invalid = true;
  pane_ui::set_typed_text(model, false, 0, "Revenue");
  EXPECT_EQ(model.typed, "Revenue");
  EXPECT_FALSE(model.typed_invalid);
}

// The command a step is expected to run: a format patch for the whole chart with just the font
// size filled in. The font must be assigned before its size can be set through the arrow.
chart::MenuAction size_action(float size) {
  chart::Format patch;
  patch.font = chart::Font{};
  patch.font->size = size;
  return MenuAction{MenuAction::Edit{chart::ChartCommand{
      chart::ChartCommand::Format{chart::Element{chart::Element::Chart{}}, patch}}}};
}

TEST(StepRowValue, one_step_on_the_step_grid_never_below_one_step) {
  struct Case {
    std::string text;
    bool up;
    std::string stepped;
  };
  // A step lands on the next whole step, so "12,4" goes up to 13 and not 13.4. Results below one
  // step are raised to 1: "-5" going up, and "1" going down, which still answers an action. Text
  // that is no number also ends at 1.
  const std::vector<Case> cases = {
      {"12", true, "13"}, {"12", false, "11"},  {"1", false, "1"},
      {"abc", true, "1"}, {"12,4", true, "13"}, {"-5", true, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ChartMenuModel model = pane_ui::fresh_chart_menu_model({size_row("Size", c.text)});
    // Typing in progress must be dropped and not used as the start: "12" going up gives 13, not
    // 10.
    model.typed = "9";
    const MenuOutcome outcome = pane_ui::step_row_value(model, false, 0, c.up);
    EXPECT_EQ(outcome, (MenuOutcome{MenuOutcome::RunAndStay{size_action(std::stof(c.stepped))}}));
    EXPECT_EQ(model.items[0].field->text, c.stepped);
    EXPECT_EQ(model.items[0].value, c.stepped);
    EXPECT_FALSE(model.typed);
  }
}

TEST(StepRowValue, rows_without_a_number_field_and_refused_values_change_nothing) {
  ChartMenuItem off = size_row("Off", "12");
  off.enabled = false;
  // In order: disabled, a text field, no field at all, and a number whose step up from 400 is
  // refused. Index 9 has no row.
  const ChartMenuModel before = pane_ui::fresh_chart_menu_model(
      {off, title_row("Title", "Sales"), row("Plain"), size_row("Big", "400")});
  for (std::size_t shown : {0u, 1u, 2u, 3u, 9u}) {
    SCOPED_TRACE(shown);
    ChartMenuModel model = before;
    EXPECT_EQ(pane_ui::step_row_value(model, false, shown, true), none);
    EXPECT_EQ(model, before);
  }
  ChartMenuModel model = before;
  EXPECT_EQ(pane_ui::step_row_value(model, true, 0, true), none);  // no submenu is open
}

TEST(NewChartMenuModel, a_drop_down_limits_its_rows_and_starts_typing_a_first_text_field) {
  const ChartMenuModel typed = pane_ui::new_chart_menu_model({title_row("Title", "Sales")});
  EXPECT_TRUE(typed.limit_rows);
  EXPECT_EQ(typed.highlight, 0u);
  EXPECT_EQ(typed.typed, "Sales");
  // A number field in first place starts neither the highlight nor the typing, unlike a text
  // field.
  const ChartMenuModel plain = pane_ui::new_chart_menu_model({size_row("Size", "12")});
  EXPECT_FALSE(plain.highlight);
  EXPECT_FALSE(plain.typed);
}

}  // namespace
}  // namespace chart_menu_tests
