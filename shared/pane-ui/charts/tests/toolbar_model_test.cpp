// The chart toolbar model: the lines of buttons for the selected targets, the selection, the
// press protocol, the drop-down push, the twenty callbacks and the annotation picker's state.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <tuple>

#include "chart/facts.h"
#include "menu_items.h"
#include "pane_ui/toolbar_model.h"
#include "toolbar_fixture.h"

namespace toolbar_tests {
namespace {

using chart::HitTarget;
using ToolbarModelTest = ToolbarModelFixture;

// Separators stand exactly where the catalog group changes between two buttons.
void expect_separators_between_groups(const pane_ui::ToolbarButtons& buttons) {
  // Lines and rows run in parallel: a button cell's row field is an index into buttons.rows[l],
  // because the cells also hold titles and separators and so do not line up with the catalog rows.
  // Each line starts afresh, so groups are not compared across two lines.
  for (std::size_t l = 0; l < buttons.lines.size(); ++l) {
    const auto& cells = buttons.lines[l];
    std::optional<chart::ActionGroup> previous;
    bool separated = false;
    for (const pane_ui::ToolbarCell& cell : cells) {
      // The last non-button cell before a button decides. A separator sets the flag and a title
      // cell sets it back to false, so the two must touch the button they are meant for.
      if (cell.kind != pane_ui::ToolbarCell::Kind::button) {
        separated = cell.kind == pane_ui::ToolbarCell::Kind::separator;
        continue;
      }
      const chart::ActionGroup group = buttons.rows[l][cell.row].group;
      // The first button of a line has nothing to compare with, so the separator after a title is
      // not judged here. From the second button on the check works both ways: groups A, A, B pass
      // as button, button, separator, button, and fail with a separator between the two As or with
      // none before B.
      if (previous) {
        EXPECT_EQ(separated, group != *previous) << "line " << l;
      }
      previous = group;
      separated = false;
    }
  }
}

TEST_F(ToolbarModelTest, the_lines_of_buttons_follow_the_selected_target) {
  struct Case {
    const char* name;
    HitTarget target;
    std::optional<const char*> title;
    std::size_t lines;
    const char* a_button;
  };
  // Targets count from 0 and titles from 1: Point{1, 2} is the second series at the third
  // category, hence "Series 2 · 2022". The whole chart is the case without a title and with two
  // lines of buttons; the other three have one line.
  const Case cases[] = {
      {"the chart", HitTarget{HitTarget::Chart{}}, std::nullopt, 2, "Add annotation"},
      {"a series", HitTarget{HitTarget::Series{0}}, "Series 1", 1, "Fill"},
      {"a point", HitTarget{HitTarget::Point{1, 2}}, "Series 2 · 2022", 1, "Fill"},
      {"the value axis", HitTarget{HitTarget::Axis{chart::AxisKind::value}}, "Value axis", 1,
       "Font size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show(column_data(), {c.target});
    EXPECT_EQ(model->buttons.lines.size(), c.lines);
    // The model's lines are compared first, then the items found in the scene, so a line that is
    // in the model but was never drawn still fails. The cast keeps the comparison between signed
    // values.
    EXPECT_EQ(parts("button_group").size(), static_cast<qsizetype>(c.lines));
    if (c.title) {
      ASSERT_TRUE(title());
      EXPECT_EQ(*title(), QString::fromUtf8(*c.title));
      // Record 0 of the line is the title, so the separator is expected at index 1. The title
      // itself is asserted first because the optional is dereferenced.
      EXPECT_EQ(model->buttons.records[0][1].kind, 7) << "a separator follows the title";
    } else {
      EXPECT_FALSE(title());
    }
    find_button(c.a_button);
    expect_separators_between_groups(model->buttons);
  }
}

TEST_F(ToolbarModelTest, several_targets_are_named_by_what_they_share) {
  struct Case {
    const char* name;
    std::vector<HitTarget> targets;
    const char* title;
  };
  // The title takes the narrowest thing the targets share. Points {1, 2} and {1, 4} share series
  // index 1 and give "Series 2"; {0, 3} and {2, 3} share category index 3 and give "2023"; {0, 1}
  // and {2, 3} share neither, so the count stands alone. Targets of different kinds are named by
  // the group of buttons left to them.
  const Case cases[] = {
      {"two points of one series",
       {HitTarget{HitTarget::Point{1, 2}}, HitTarget{HitTarget::Point{1, 4}}},
       "Series 2 · 2 selected"},
      {"two points at one category",
       {HitTarget{HitTarget::Point{0, 3}}, HitTarget{HitTarget::Point{2, 3}}},
       "2023 · 2 selected"},
      {"points apart",
       {HitTarget{HitTarget::Point{0, 1}}, HitTarget{HitTarget::Point{2, 3}}},
       "2 selected"},
      {"a series and an axis",
       {HitTarget{HitTarget::Series{0}}, HitTarget{HitTarget::Axis{chart::AxisKind::value}}},
       "Text · 2 selected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show(column_data(), c.targets);
    ASSERT_TRUE(title());
    EXPECT_EQ(*title(), QString::fromUtf8(c.title));
  }
  // Targets of several kinds share only their text buttons.
  ASSERT_EQ(model->buttons.rows.size(), 1U);
  // This reads what the loop left behind, so the case of a series and an axis has to stay last in
  // the table. The size assertion above guards rows[0].
  for (const chart::ChartMenuRow& row : model->buttons.rows[0])
    EXPECT_EQ(row.group, chart::ActionGroup::text) << row.caption;
}

TEST_F(ToolbarModelTest, an_unchanged_selection_keeps_the_rows_and_the_open_menu) {
  const std::vector<HitTarget> two{HitTarget{HitTarget::Point{1, 2}},
                                   HitTarget{HitTarget::Point{1, 4}}};
  show(column_data(), two);
  press("Fill");
  ASSERT_EQ(toolbar->open_panel(), 1);
  // Setting equal targets again must be a no-op, or a repeated selection message would close the
  // menu under the user. The comparison includes the order: the same two points swapped count as a
  // new selection, close the drop-down and are stored in their new order.
  pane_ui::set_toolbar_selection(*model, two);
  EXPECT_EQ(toolbar->open_panel(), 1);
  pane_ui::set_toolbar_selection(*model, {two[1], two[0]});
  EXPECT_EQ(toolbar->open_panel(), 0) << "another order is another selection";
  EXPECT_EQ(model->buttons.targets, (std::vector<HitTarget>{two[1], two[0]}));
}

TEST_F(ToolbarModelTest, a_reloaded_chart_keeps_the_selection_only_when_it_has_the_same_shape) {
  struct Case {
    const char* name;
    chart::ChartData data;
    bool kept;
  };
  // Called without arguments, column_data gives 3 series and 6 categories, which is why (4, 6) is
  // one series more and (3, 7) one category more. The stacked copy has the same counts and differs
  // in its kind alone.
  chart::ChartData stacked = column_data();
  stacked.kind = chart::ChartKind::stacked;
  const Case cases[] = {{"the same shape", column_data(), true},
                        {"one more series", column_data(4, 6), false},
                        {"one more category", column_data(3, 7), false},
                        {"another kind", stacked, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The selection is made again for each case, since a case that is not kept clears it. The
    // refresh then brings a newly built chart even for the same shape, so what keeps the selection
    // is the shape and not the identity of the chart object.
    show(column_data(), {HitTarget{HitTarget::Series{1}}});
    pane_ui::refresh_toolbar_model(*model, pane_ui::toolbar_chart_from_data(c.data, test_theme()));
    // A dropped selection has two signs that must agree: primary falls back to the whole chart and
    // targets becomes empty.
    EXPECT_EQ(model->buttons.primary,
              c.kept ? HitTarget{HitTarget::Series{1}} : HitTarget{HitTarget::Chart{}});
    EXPECT_EQ(model->buttons.targets.empty(), !c.kept);
  }
}

TEST_F(ToolbarModelTest, a_refresh_shows_the_chart_and_the_value_tools_of_adopted_value_charts) {
  EXPECT_EQ(toolbar->chart_shown(), 0);
  chart::ChartData pie = column_data(1, 4);
  pie.kind = chart::ChartKind::pie;
  chart::ChartData line = column_data();
  line.kind = chart::ChartKind::line;
  auto column = pane_ui::toolbar_chart_from_data(column_data(), test_theme());
  // A copy of the column chart with has_tag turned off, so this case and the first one differ in
  // nothing but the tag and the value tools can depend on no other difference.
  auto unadopted = std::make_shared<pane_ui::ToolbarChart>(*column);
  unadopted->loaded.has_tag = false;
  struct Case {
    const char* name;
    std::shared_ptr<const pane_ui::ToolbarChart> chart;
    bool value_tools;
  };
  const Case cases[] = {
      {"a column chart", column, true},
      {"a pie", pane_ui::toolbar_chart_from_data(pie, test_theme()), false},
      {"a line chart", pane_ui::toolbar_chart_from_data(line, test_theme()), true},
      {"a column chart that is not adopted", unadopted, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both properties start at the opposite of what is expected. Without this, a refresh that
    // wrote nothing would pass whenever the previous case had left the right values.
    toolbar->set_chart_shown(0);
    toolbar->set_value_tools(!c.value_tools);
    pane_ui::refresh_toolbar_model(*model, c.chart);
    EXPECT_EQ(toolbar->chart_shown(), 1);
    EXPECT_EQ(toolbar->value_tools(), c.value_tools);
  }
}

TEST_F(ToolbarModelTest, the_drop_down_sink_draws_runs_or_closes_by_the_outcome) {
  using pane_ui::MenuOutcome;
  const chart::MenuAction action = chart_menu_tests::named("picked");
  struct Case {
    const char* name;
    MenuOutcome outcome;
    bool sends;
    int panel_after;
  };
  // Two independent effects are crossed here: whether an action is handed back to the caller, and
  // whether panel 1, the drop-down, stays open. RunAndStay does both, None does neither.
  const Case cases[] = {
      {"None", MenuOutcome{}, false, 1},
      {"Run", MenuOutcome{MenuOutcome::Run{action}}, true, 0},
      {"RunAndStay", MenuOutcome{MenuOutcome::RunAndStay{action}}, true, 1},
      {"Close", MenuOutcome{MenuOutcome::Close{}}, false, 0},
  };
  show(column_data(), {HitTarget{HitTarget::Series{0}}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    press("Fill");
    ASSERT_EQ(toolbar->open_panel(), 1);
    // The rows are emptied behind the model's back, so finding rows afterwards proves that the
    // sink pushed them again for the outcomes that keep the menu open.
    toolbar->set_menu_rows({});
    const auto sent = pane_ui::toolbar_popup_sink(*model, c.outcome);
    EXPECT_EQ(sent, c.sends ? std::optional<pane_ui::ToolbarAction>(pane_ui::ToolbarAction{action})
                            : std::nullopt);
    EXPECT_EQ(toolbar->open_panel(), c.panel_after);
    if (c.panel_after == 1) {
      EXPECT_FALSE(toolbar->menu_rows().empty()) << "drawn again";
    }
    // Pressing "Fill" toggles, so a drop-down left open by None or RunAndStay has to be closed
    // here. Otherwise the press that starts the next case would close it and the assertion on
    // panel 1 would fail.
    if (toolbar->open_panel() == 1) press("Fill");  // a second press closes it
  }
  model->window.reset();
  // cases[1] is Run, which sent its action in the loop; with no window in the model the same
  // outcome must send nothing.
  EXPECT_EQ(pane_ui::toolbar_popup_sink(*model, cases[1].outcome), std::nullopt)
      << "the window is gone";
}

// The codes of the key messages the toolbar window received.
std::vector<WPARAM>& received_key_codes() {
  // A window procedure is a plain function with no access to the fixture, so the codes live in a
  // function static. It outlasts a single case, which is why the loop below clears it before each
  // key.
  static std::vector<WPARAM> codes;
  return codes;
}

LRESULT CALLBACK key_recording_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // The code is recorded but not acted on: nothing here calls on_toolbar_key_message. So Enter and
  // Escape in the key table leave the typed value and the open drop-down as they were for the
  // cases that follow.
  if (msg == pane_ui::toolbar_key_message) received_key_codes().push_back(wparam);
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

TEST_F(ToolbarModelTest, keys_while_a_value_is_typed_reach_the_drop_down_or_the_application) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = key_recording_proc;
  wc.lpszClassName = u"ToolbarKeyTest";
  RegisterClassExW(&wc);
  // The class must be registered before this call, under the same name. The window is created
  // without WS_VISIBLE, as it is needed only to receive messages.
  model->hwnd = CreateWindowExW(0, u"ToolbarKeyTest", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(model->hwnd, nullptr);
  show(column_data(), {});
  model->popup = pane_ui::new_chart_menu_model({chart_menu_tests::size_row("Size", "12")});
  toolbar->set_open_panel(1);
  EXPECT_FALSE(pane_ui::route_toolbar_key(*model, VK_RETURN, false)) << "nothing is typed";
  // Routing depends on a value being typed, so the state is built in steps: open panel, active
  // field, then the text "18". The assertion after it stops the test if typing did not start,
  // since the table below would mean nothing then.
  pane_ui::activate_row(model->popup, 0);  // a click on the value field starts typing
  pane_ui::set_typed_text(model->popup, false, 0, "18");
  ASSERT_EQ(model->popup.typed, "18");

  struct Case {
    UINT key;
    bool key_up;
    bool handled;
    std::optional<WPARAM> posted;
  };
  // There are three outcomes. Modifier keys, Caps Lock and key releases are not handled and stay
  // with the application. Enter, Escape, Up and Down are handled and posted as codes 4, 5, 0 and
  // 1. Other presses, such as '7', Backspace and F1, are handled without a code. Enter shows the
  // split: its press is posted, its release is not handled.
  const Case cases[] = {
      {VK_SHIFT, false, false, {}},   {VK_SHIFT, true, false, {}},  {VK_LSHIFT, false, false, {}},
      {VK_RCONTROL, true, false, {}}, {VK_LMENU, false, false, {}}, {VK_CAPITAL, false, false, {}},
      {'A', true, false, {}},         {VK_RETURN, true, false, {}}, {VK_RETURN, false, true, 4},
      {VK_ESCAPE, false, true, 5},    {VK_UP, false, true, 0},      {VK_DOWN, false, true, 1},
      {'7', false, true, {}},         {VK_BACK, false, true, {}},   {VK_F1, false, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.key << (c.key_up ? " up" : " down"));
    received_key_codes().clear();
    EXPECT_EQ(pane_ui::route_toolbar_key(*model, c.key, c.key_up), c.handled);
    // Posted messages wait in the queue until it is pumped, so the codes can be read only after
    // this. Comparing whole vectors also catches a code that was posted twice.
    desk.pump();
    EXPECT_EQ(received_key_codes(),
              c.posted ? std::vector<WPARAM>{*c.posted} : std::vector<WPARAM>{});
  }

  EXPECT_EQ(pane_ui::on_toolbar_key_message(*model, 9), std::nullopt) << "no such key";
  // Code 4 is the one the table shows for Enter. Fed in by hand, it plays the part the recording
  // procedure left out: the value typed above becomes a menu action and the drop-down closes.
  const auto typed = pane_ui::on_toolbar_key_message(*model, 4);
  ASSERT_TRUE(typed) << "Enter runs the typed value";
  EXPECT_TRUE(std::holds_alternative<chart::MenuAction>(typed->event));
  EXPECT_EQ(toolbar->open_panel(), 0);

  toolbar->set_open_panel(1);
  DestroyWindow(model->hwnd);
  EXPECT_FALSE(pane_ui::route_toolbar_key(*model, VK_RETURN, false)) << "the window is gone";
}

TEST_F(ToolbarModelTest,
       pressing_a_menu_button_opens_its_drop_down_and_pressing_it_again_closes_it) {
  show(column_data(), {HitTarget{HitTarget::Series{0}}});
  const auto fill = find_button("Fill");
  // Taken before the press, so the expected place does not depend on what opening the menu does to
  // the scene. The menu's x is the button's x less 12, the same offset the annotate card uses.
  const double fill_x = rect(button_item(fill)).x() - 12;
  const int serial = toolbar->get_menu_serial();
  press("Fill");
  frame();
  EXPECT_EQ(toolbar->open_panel(), 1);
  EXPECT_EQ(toolbar->open_group(), fill.first);
  EXPECT_EQ(toolbar->open_button(), fill.second);
  EXPECT_EQ(toolbar->open_button_x(), fill_x);
  // The serial rises by one for each menu opened. "Fill" gives serial + 1, and "Outline", pressed
  // while "Fill" is open, gives serial + 2 with the panel still at 1, so no second press is needed
  // to change menus.
  EXPECT_EQ(toolbar->get_menu_serial(), serial + 1);
  EXPECT_EQ(root()->property("menu_title").toString(), QStringLiteral("Fill"));
  EXPECT_FALSE(toolbar->menu_rows().empty());
  ASSERT_NE(instance("dropdown_menu"), nullptr);

  press("Outline");
  EXPECT_EQ(toolbar->open_panel(), 1);
  EXPECT_EQ(toolbar->get_menu_serial(), serial + 2) << "another menu opens at once";
  press("Outline");
  // Closing also sets the open group and button back to -1, so no button stays marked as open.
  // None of these presses may reach the sink.
  EXPECT_EQ(toolbar->open_panel(), 0);
  EXPECT_EQ(toolbar->open_group(), -1);
  EXPECT_EQ(toolbar->open_button(), -1);
  EXPECT_TRUE(sink.sent().empty());
}

TEST_F(ToolbarModelTest, the_annotate_button_opens_the_annotate_card_under_itself) {
  show(column_data(), {});
  const auto at = find_button("Add annotation");
  press("Add annotation");
  frame();
  // The card is panel 4, while the drop-downs are panel 1. It still takes its x from the pressed
  // button, and opening it sends nothing.
  EXPECT_EQ(toolbar->open_panel(), 4);
  EXPECT_EQ(toolbar->open_button_x(), rect(button_item(at)).x() - 12);
  EXPECT_NE(instance("annotate_card"), nullptr);
  EXPECT_TRUE(sink.sent().empty());
}

TEST_F(ToolbarModelTest, a_command_button_sends_its_action_and_opens_nothing) {
  show(column_data(), {});
  press("Swap rows and columns");
  EXPECT_EQ(toolbar->open_panel(), 0);
  ASSERT_EQ(sink.sent().size(), 1U);
  const auto* action = std::get_if<chart::MenuAction>(&sink.sent()[0].event);
  ASSERT_NE(action, nullptr);
  EXPECT_TRUE(std::holds_alternative<chart::MenuAction::Edit>(action->action));
}

TEST_F(ToolbarModelTest, a_long_drop_down_shows_14_of_its_rows_and_a_short_one_all) {
  show(column_data(), {});
  // The scroll thumb's size is the share of rows shown: 14 of 20 gives 0.7. Counts 13 and 14 stand
  // on both sides of the limit, and both show all their rows with a full thumb of 1.0.
  for (const auto& [count, shown, size] :
       {std::tuple{13, 13, 1.0}, std::tuple{14, 14, 1.0}, std::tuple{20, 14, 0.7}}) {
    SCOPED_TRACE(count);
    std::vector<chart::ChartMenuItem> items;
    for (int i = 0; i < count; ++i) {
      chart::ChartMenuItem item;
      item.text = "Row " + std::to_string(i);
      items.push_back(item);
    }
    model->popup = pane_ui::new_chart_menu_model(std::move(items));
    pane_ui::push_toolbar_menus(*model);
    EXPECT_EQ(toolbar->menu_rows().size(), static_cast<std::size_t>(shown));
    EXPECT_DOUBLE_EQ(toolbar->number("menu_scroll_size"), size);
    EXPECT_DOUBLE_EQ(toolbar->number("menu_scroll_start"), 0);
    EXPECT_FALSE(root()->property("menu_narrow").toBool());
  }
}

TEST_F(ToolbarModelTest, the_cascade_sits_30_a_row_and_9_a_separator_below_the_first_row) {
  show(column_data(), {});
  std::vector<chart::ChartMenuItem> items(4);
  for (std::size_t i = 0; i < items.size(); ++i)
    items[i].text = "Row " + std::to_string(i);
  // The separator stands above row 1 and so above the cascade's row 2 as well. The offset is then
  // two rows of 30 plus one separator of 9, which is 69.
  items[1].separator_before = true;
  items[2].children.resize(3);
  items[2].children[0].text = "Sub";
  model->popup = pane_ui::new_chart_menu_model(std::move(items));
  pane_ui::push_toolbar_menus(*model);
  toolbar->set_open_panel(1);
  EXPECT_EQ(toolbar->submenu_row(), -1);
  EXPECT_EQ(toolbar->number("submenu_offset"), 0);
  toolbar->handlers().menu_row_hovered(2);
  EXPECT_EQ(toolbar->submenu_row(), 2);
  EXPECT_EQ(toolbar->number("submenu_offset"), 2 * 30 + 9);
  EXPECT_EQ(toolbar->submenu_rows().size(), 3U);
  // Row 0 has no children, so moving onto it must close the cascade that row 2 opened.
  toolbar->handlers().menu_row_hovered(0);
  EXPECT_EQ(toolbar->submenu_row(), -1);
}

TEST_F(ToolbarModelTest, a_colour_menu_is_a_narrow_swatch_grid_whose_swatch_runs_its_colour) {
  show(column_data(), {HitTarget{HitTarget::Series{0}}});
  press("Fill");
  ASSERT_TRUE(pane_ui::is_swatch_grid(model->popup.items));
  EXPECT_TRUE(root()->property("menu_narrow").toBool());
  EXPECT_EQ(toolbar->menu_rows().size(), model->popup.items.size());
  // This runs the whole path of a click: the row's handler picks the swatch, the menu closes and
  // one action reaches the sink. The nested variants are then opened one by one, from event to
  // edit to colour command, with an assertion before each pointer is used.
  toolbar->handlers().menu_row_activated(4);
  EXPECT_EQ(toolbar->open_panel(), 0);
  ASSERT_EQ(sink.sent().size(), 1U);
  const auto* action = std::get_if<chart::MenuAction>(&sink.sent()[0].event);
  ASSERT_NE(action, nullptr);
  const auto* edit = std::get_if<chart::MenuAction::Edit>(&action->action);
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(std::holds_alternative<chart::ChartCommand::Color>(edit->command.command));
}

TEST_F(ToolbarModelTest, hovering_a_row_with_entries_opens_its_cascade) {
  show(column_data(), {});
  press("Colors");
  const auto& items = model->popup.items;
  // The row is found by what it holds, not by a fixed index, so the menu may gain or reorder rows
  // without breaking the test. The iterator points into the model's own items and is therefore
  // read before the activation below closes the menu.
  const auto opener =
      std::find_if(items.begin(), items.end(), [](const chart::ChartMenuItem& item) {
        return pane_ui::is_swatch_grid(item.children) && item.enabled;
      });
  ASSERT_NE(opener, items.end());
  const int row = static_cast<int>(opener - items.begin());
  toolbar->handlers().menu_row_hovered(row);
  frame();
  EXPECT_EQ(toolbar->submenu_row(), row);
  EXPECT_EQ(toolbar->submenu_rows().size(), opener->children.size());
  // With no 9 added, this also expects that no separator stands above the opener. Width is judged
  // per menu: the parent list is wide while its swatch cascade is narrow.
  EXPECT_EQ(toolbar->number("submenu_offset"), 30 * row);
  EXPECT_NE(instance("cascade_menu"), nullptr);
  EXPECT_FALSE(root()->property("menu_narrow").toBool());
  EXPECT_TRUE(root()->property("submenu_narrow").toBool());
  toolbar->handlers().submenu_row_activated(3);
  EXPECT_EQ(toolbar->open_panel(), 0);
  ASSERT_EQ(sink.sent().size(), 1U);
  const auto* action = std::get_if<chart::MenuAction>(&sink.sent()[0].event);
  ASSERT_NE(action, nullptr);
  const auto* edit = std::get_if<chart::MenuAction::Edit>(&action->action);
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(std::holds_alternative<chart::ChartCommand::Color>(edit->command.command));
}

TEST_F(ToolbarModelTest, each_callback_sends_its_event_or_keeps_its_state) {
  chart::ChartData data = column_data();
  show(data, {HitTarget{HitTarget::Series{0}}});
  press("Fill");
  pane_ui::ToolbarWindowHandlers& on = toolbar->handlers();
  using pane_ui::ToolbarAction;
  const auto edit = [](chart::ChartCommand command) {
    return ToolbarAction{chart::MenuAction{chart::MenuAction::Edit{std::move(command)}}};
  };
  struct Case {
    const char* name;
    std::function<void()> raise;
    std::optional<ToolbarAction> sent;
  };
  // The cases share one toolbar and run in order, and the checks after the loop read the state
  // they add up to. An empty last field means that the callback may change the model but must send
  // nothing. Note the row numbers: -2 removes annotation 0, while hovering -1 leaves no row
  // hovered.
  const Case cases[] = {
      {"same scale", [&] { on.same_scale(true); }, ToolbarAction{ToolbarAction::SameScale{1}}},
      {"same size", [&] { on.same_size(); }, ToolbarAction{ToolbarAction::SameSize{}}},
      {"align plots", [&] { on.align_plots(); }, ToolbarAction{ToolbarAction::AlignPlots{}}},
      {"annotation removed", [&] { on.annotation_removed(-2); },
       edit(chart::ChartCommand{chart::ChartCommand::RemoveAnnotation{0}})},
      {"annotate choice clicked (totals off a clustered chart: refused)",
       [&] { on.annotate_choice_clicked(99); }, std::nullopt},
      {"annotate choice clicked (cagr)", [&] { on.annotate_choice_clicked(0); },
       edit(chart::ChartCommand{
           chart::ChartCommand::Annotate{chart::Annotation{chart::Annotation::Cagr{0, 5, 0}}}})},
      {"menu row hovered", [&] { on.menu_row_hovered(0); }, std::nullopt},
      {"menu row edited", [&] { on.menu_row_edited(0, QStringLiteral("12")); }, std::nullopt},
      {"submenu row hovered", [&] { on.submenu_row_hovered(0); }, std::nullopt},
      {"submenu row edited", [&] { on.submenu_row_edited(0, QStringLiteral("1")); }, std::nullopt},
      {"menu row stepped (no number there)", [&] { on.menu_row_stepped(0, true); }, std::nullopt},
      {"submenu row stepped (no number there)", [&] { on.submenu_row_stepped(0, false); },
       std::nullopt},
      {"annotate choice hovered", [&] { on.annotate_choice_hovered(1); }, std::nullopt},
      {"annotation row hovered", [&] { on.annotation_row_hovered(-1); }, std::nullopt},
      {"preview bar clicked", [&] { on.preview_bar_clicked(3); }, std::nullopt},
      {"measure chosen", [&] { on.measure_chosen(1); }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = sink.sent().size();
    c.raise();
    // The count is compared with the one before the call, so each case answers for its own event.
    // It is an assertion because back() needs a sent event to read.
    ASSERT_EQ(sink.sent().size(), before + (c.sent ? 1 : 0));
    if (c.sent) {
      EXPECT_EQ(sink.sent().back(), *c.sent);
    }
  }
  EXPECT_EQ(model->annotation.chosen, 1) << "the hovered choice is choice 1";
  EXPECT_FALSE(model->annotation.hovered);
  EXPECT_EQ(model->annotation.series, 1U);
  EXPECT_FALSE(model->popup.items.empty());
  on.dismissed();
  // Five cases in the table send: same scale, same size, align plots, the removal and the cagr.
  // Dismissing adds none; it empties the drop-down and puts the picker back to choice 255 and
  // series 0.
  EXPECT_EQ(sink.sent().size(), 5U);
  EXPECT_TRUE(model->popup.items.empty()) << "dismissing clears the drop-down";
  EXPECT_EQ(model->annotation.chosen, 255);
  EXPECT_EQ(model->annotation.series, 0U);
}

TEST_F(ToolbarModelTest, a_stepper_part_sends_its_choice_only_while_enabled) {
  show(column_data(), {HitTarget{HitTarget::Series{0}}});
  const auto size = find_button("Font size");
  // The button's position counts cells, title and separators included, so the cell's own row field
  // is needed to reach its catalog row. The true part of a stepper stands for choices[1], hence
  // the assertion of at least two choices.
  const chart::ChartMenuRow& row =
      model->buttons.rows[size.first][model->buttons.lines[size.first][size.second].row];
  ASSERT_GE(row.choices.size(), 2U);
  toolbar->handlers().toolbar_button_part_pressed(size.first, size.second, true);
  ASSERT_EQ(sink.sent().size(), 1U);
  EXPECT_EQ(sink.sent()[0], pane_ui::ToolbarAction{row.choices[1].action});
  toolbar->handlers().toolbar_button_part_pressed(size.first, 0, true);  // the title
  EXPECT_EQ(sink.sent().size(), 1U);
}

TEST_F(ToolbarModelTest, the_font_size_box_of_a_loaded_chart_shows_and_steps_from_its_size) {
  const chart::ChartData data = column_data();
  for (const chart::ChartKind kind : {chart::ChartKind::clustered, chart::ChartKind::line}) {
    SCOPED_TRACE(static_cast<int>(kind));
    // Each round changes the kind, so it works on a clone and leaves the source data as it was for
    // the next round.
    chart::ChartData shown = chart::clone_chart_data(data);
    shown.kind = kind;
    chart::LoadedChart loaded = chart::build_loaded_chart(
        shown, chart::chart_facts(shown, chart::Style{}), test_theme(), 14, nullptr);
    pane_ui::refresh_toolbar_model(*model,
                                   pane_ui::toolbar_chart_of(std::move(loaded), test_theme()));
    // With nothing selected the buttons act on the whole chart, which is why the expected command
    // below names Element::Chart.
    pane_ui::set_toolbar_selection(*model, {});
    pane_ui::set_button_groups(*model);
    frame();
    const auto size = find_button("Font size");
    const chart::ChartMenuRow& row =
        model->buttons.rows[size.first][model->buttons.lines[size.first][size.second].row];
    EXPECT_EQ(row.state.hint, "14");
    ASSERT_GE(row.choices.size(), 2U);
    chart::Format larger;
    larger.font = chart::Font{};
    larger.font->size = 16;
    // The box shows the 14 the chart was built with, and stepping up from it must ask for 16. A
    // step taken from some default size instead would give another number.
    EXPECT_EQ(row.choices[1].action,
              (chart::MenuAction{chart::MenuAction::Edit{chart::ChartCommand{
                  chart::ChartCommand::Format{chart::Element{chart::Element::Chart{}}, larger}}}}));
  }
}

TEST_F(ToolbarModelTest, a_handler_of_an_old_toolbar_does_nothing) {
  show(column_data(), {HitTarget{HitTarget::Series{0}}});
  // This is a copy, unlike the references other tests take: the callbacks must outlive the change
  // of window below and still belong to the first toolbar.
  const pane_ui::ToolbarWindowHandlers old = toolbar->handlers();
  auto made = pane_ui::ChartToolbarWindow::create();
  ASSERT_TRUE(made);
  std::shared_ptr<pane_ui::ChartToolbarWindow> other = std::move(*made);
  model->window = other;
  const auto fill = find_button("Fill");
  old.toolbar_button_pressed(fill.first, fill.second, 0);
  old.dismissed();
  // Neither window may react: the old one is no longer the model's, and the new one was not
  // pressed. The fixture's window is put back before the second one is released, so the model does
  // not end on a window that is gone.
  EXPECT_EQ(toolbar->open_panel(), 0);
  EXPECT_EQ(other->open_panel(), 0);
  EXPECT_TRUE(model->popup.items.empty());
  model->window = shared;
  other.reset();
}

TEST_F(ToolbarModelTest, a_wheel_notch_scrolls_a_long_drop_down_by_3_and_never_past_its_end) {
  show(column_data(), {});
  std::vector<chart::ChartMenuItem> items(20);
  for (std::size_t i = 0; i < items.size(); ++i)
    items[i].text = "Row " + std::to_string(i);
  model->popup = pane_ui::new_chart_menu_model(std::move(items));
  pane_ui::push_toolbar_menus(*model);
  pane_ui::scroll_toolbar_popup(*model, 100, -1);
  EXPECT_EQ(model->popup.scroll, 0U) << "nothing is open";
  toolbar->set_open_panel(1);
  // The cases build on each other. One notch down goes from 0 to 3; five more would reach 18 but
  // stop at 6, since 20 rows less the 14 shown leave 6; one notch up returns to 3. The thumb's
  // start is the scroll over all rows, so 3 gives 0.15.
  for (const auto& [notches, scroll] : {std::pair{-1, 3}, std::pair{-5, 6}, std::pair{1, 3}}) {
    SCOPED_TRACE(notches);
    pane_ui::scroll_toolbar_popup(*model, 100, notches);
    EXPECT_EQ(model->popup.scroll, static_cast<std::size_t>(scroll));
    EXPECT_DOUBLE_EQ(toolbar->number("menu_scroll_start"), scroll / 20.0);
    EXPECT_EQ(toolbar->menu_rows().front().label,
              QString::fromStdString("Row " + std::to_string(scroll)));
  }
}

TEST_F(ToolbarModelTest, several_charts_clear_the_groups_and_one_chart_brings_them_back) {
  show(column_data(), {HitTarget{HitTarget::Series{0}}});
  press("Fill");
  // Switching to several charts must also close the drop-down, because the button it hangs from
  // goes away with the groups. Setting the groups again is enough to return to one chart, without
  // another call to show.
  pane_ui::show_several_charts(*model, {.count = 3, .same_scale_enabled = true});
  frame();
  EXPECT_EQ(toolbar->open_panel(), 0);
  EXPECT_TRUE(parts("button_group").isEmpty());
  EXPECT_NE(instance("tools_strip"), nullptr);
  EXPECT_EQ(toolbar->chart_count(), 3);
  pane_ui::set_button_groups(*model);
  frame();
  EXPECT_EQ(toolbar->chart_count(), 1);
  EXPECT_EQ(instance("tools_strip"), nullptr);
  EXPECT_FALSE(parts("button_group").isEmpty());
}

TEST_F(ToolbarModelTest, the_annotate_action_opens_the_card_at_the_columns_left_edge) {
  show(column_data(), {});
  // A stale x from an earlier menu; the action has no button to open under, so it must write 0
  // itself and leave group and button at -1.
  toolbar->set_open_button_x(200);
  toolbar->open_annotate_menu();
  EXPECT_EQ(toolbar->open_panel(), 4);
  EXPECT_EQ(toolbar->open_button_x(), 0);
  EXPECT_EQ(toolbar->open_group(), -1);
  EXPECT_EQ(toolbar->open_button(), -1);
}

TEST_F(ToolbarModelTest, the_annotation_choices_follow_the_charts_grouping) {
  using Choices = std::vector<std::uint8_t>;
  // The whole list is compared, order included. Choices 0, 1 and 2 are offered in all six
  // groupings tested, 4 only for grouping 1 and 8 only for grouping 2, while 9 is missing for 6, 7
  // and 10.
  EXPECT_EQ(pane_ui::annotation_choices_for(2), (Choices{0, 1, 2, 6, 8, 9}));
  EXPECT_EQ(pane_ui::annotation_choices_for(1), (Choices{0, 1, 2, 3, 4, 5, 6, 7, 9}));
  EXPECT_EQ(pane_ui::annotation_choices_for(0), (Choices{0, 1, 2, 3, 5, 7, 9}));
  EXPECT_EQ(pane_ui::annotation_choices_for(6), (Choices{0, 1, 2, 3, 5, 7}));
  EXPECT_EQ(pane_ui::annotation_choices_for(7), (Choices{0, 1, 2, 3, 5, 6}));
  EXPECT_EQ(pane_ui::annotation_choices_for(10), (Choices{0, 1, 2, 3, 5, 7}));
}

TEST_F(ToolbarModelTest, two_bar_clicks_make_a_range_and_a_third_starts_again) {
  show(column_data(), {});
  pane_ui::ToolbarWindowHandlers& on = toolbar->handlers();
  // The bars are clicked from right to left on purpose: 5 then 2 must still give the range 2 to 5.
  // The second click ends the range, so the third opens a new one at its own bar.
  on.preview_bar_clicked(5);
  on.preview_bar_clicked(2);
  EXPECT_EQ(model->annotation.first_category, 2U);
  EXPECT_EQ(model->annotation.last_category, 5U);
  EXPECT_FALSE(model->annotation.range_started);
  on.preview_bar_clicked(4);
  EXPECT_TRUE(model->annotation.range_started);
  EXPECT_EQ(model->annotation.first_category, 4U);
  on.preview_bar_clicked(6);  // beyond the last bar
  // Bars run from 0 to 5 here, so a click on 6 must be ignored. Had it counted as the second
  // click, range_started would be false by now.
  EXPECT_TRUE(model->annotation.range_started);
}

TEST_F(ToolbarModelTest, totals_toggle_and_a_measured_annotation_is_added_once) {
  chart::ChartData data = column_data();
  // Totals are refused on a clustered chart, so the kind is changed before the picker is tried
  // with them.
  data.kind = chart::ChartKind::stacked;
  auto chart = pane_ui::toolbar_chart_from_data(data, test_theme());
  auto with = std::make_shared<pane_ui::ToolbarChart>(*chart);
  with->loaded.style.annotations.push_back(chart::Annotation{chart::Annotation::Totals{}});
  with->loaded.style.annotations.push_back(chart::Annotation{chart::Annotation::Cagr{0, 5, 0}});
  pane_ui::refresh_toolbar_model(*model, with);
  // The totals annotation is at index 0, so choosing totals again names that index and adds
  // nothing. The cagr over the same range is already there too, but choosing it gives the empty
  // outcome: nothing is removed and no second copy is added.
  EXPECT_EQ(pane_ui::annotation_for_choice(model->annotation, 6),
            (pane_ui::AnnotationOutcome{0, std::nullopt}));
  EXPECT_EQ(pane_ui::annotation_for_choice(model->annotation, 0), pane_ui::AnnotationOutcome{});
}

}  // namespace
}  // namespace toolbar_tests
