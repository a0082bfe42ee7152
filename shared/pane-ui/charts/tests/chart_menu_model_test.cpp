// The chart menu model: keys over a menu with separators and a cascade, swatch grids, typed
// values, type-ahead, the wheel, theme swatches and the items made from catalog rows.
#include <gtest/gtest.h>

#include <memory>

#include "chart/layout.h"
#include "chart/loaded_chart.h"
#include "chart/styled_chart.h"
#include "menu_items.h"
#include "pane_ui/chart_menu.h"

namespace chart_menu_tests {
namespace {

using pane_ui::ChartMenuModel;
using pane_ui::MenuKey;
using pane_ui::MenuOutcome;

// Kind, a separator, Colors (a cascade of three), Bold (disabled), Delete; then a size field.
ChartMenuModel sample_menu() {
  // Separators belong to the row below them and take no index: Kind is 0, Colors 1, Bold 2, Delete
  // 3 and Font size 4. The tests below rely on these numbers.
  std::vector<ChartMenuItem> items;
  items.push_back(row("Kind"));
  items.push_back(
      separated(with_children(row("Colors"), {row("Red"), row("Green", false), row("Blue")})));
  items.push_back(row("Bold", false));
  items.push_back(separated(row("Delete")));
  items.push_back(size_row("Font size", "12"));
  return pane_ui::fresh_chart_menu_model(std::move(items));
}

TEST(ChartMenuKeys, down_and_up_walk_the_enabled_rows_and_wrap) {
  struct Case {
    std::vector<MenuKey> keys;
    std::optional<std::size_t> highlight;
  };
  // A new menu has no highlight, so Down starts at the first row and Up at the last. Three times
  // Down goes 0, 1, 3, because row 2 is stepped over.
  const std::vector<Case> cases = {
      {{MenuKey::down}, 0},
      {{MenuKey::up}, 4},
      {{MenuKey::down, MenuKey::down, MenuKey::down}, 3},  // Bold is disabled
      {{MenuKey::up, MenuKey::down}, 0},                   // wraps past the end
      {{MenuKey::down, MenuKey::up}, 4},                   // wraps past the start
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.keys.size()));
    ChartMenuModel model = sample_menu();
    for (MenuKey key : c.keys)
      EXPECT_EQ(pane_ui::chart_menu_navigate(model, key), none);
    EXPECT_EQ(model.highlight, c.highlight);
    // Some of these walks pass over Colors, which has a cascade. Up and Down must not step into
    // it; that takes the right arrow.
    EXPECT_FALSE(model.focus_in_submenu);
  }
}

TEST(ChartMenuKeys, right_opens_the_cascade_left_and_escape_close_it) {
  ChartMenuModel model = sample_menu();
  pane_ui::chart_menu_navigate(model, MenuKey::down);
  pane_ui::chart_menu_navigate(model, MenuKey::down);
  EXPECT_EQ(model.highlight, 1u);
  pane_ui::chart_menu_navigate(model, MenuKey::right);
  EXPECT_EQ(model.open_submenu, 1u);
  EXPECT_TRUE(model.focus_in_submenu);
  // Entering by key puts the highlight on the first row at once, so Enter works without another
  // arrow key.
  EXPECT_EQ(model.sub_highlight, 0u);
  pane_ui::chart_menu_navigate(model, MenuKey::down);
  EXPECT_EQ(model.sub_highlight, 2u);  // Green is disabled
  EXPECT_EQ(pane_ui::chart_menu_navigate(model, MenuKey::enter), run(named("Blue")));
  // Enter only returned the action and left the model as it was. The cascade is still open here,
  // and closing the menu is left to whoever gets the outcome.
  pane_ui::chart_menu_navigate(model, MenuKey::left);
  EXPECT_FALSE(model.open_submenu);
  EXPECT_FALSE(model.focus_in_submenu);
  // Escape closes an open cascade first, then the menu.
  pane_ui::chart_menu_navigate(model, MenuKey::right);
  EXPECT_EQ(pane_ui::chart_menu_navigate(model, MenuKey::escape), none);
  EXPECT_FALSE(model.open_submenu);
  EXPECT_EQ(pane_ui::chart_menu_navigate(model, MenuKey::escape),
            MenuOutcome{MenuOutcome::Close{}});
}

TEST(ChartMenuKeys, enter_runs_a_plain_row_and_does_nothing_without_a_highlight) {
  ChartMenuModel model = sample_menu();
  EXPECT_EQ(pane_ui::chart_menu_navigate(model, MenuKey::enter), none);
  // The first Up wraps to Font size at 4 and the second reaches Delete at 3.
  pane_ui::chart_menu_navigate(model, MenuKey::up);
  pane_ui::chart_menu_navigate(model, MenuKey::up);
  EXPECT_EQ(pane_ui::chart_menu_navigate(model, MenuKey::enter), run(named("Delete")));
  // With nothing typed Backspace has nothing to take away, and it must not close the menu.
  EXPECT_EQ(pane_ui::chart_menu_navigate(model, MenuKey::backspace), none);
}

TEST(ChartMenuKeys, a_swatch_grid_moves_by_lines_of_ten) {
  ChartMenuModel model =
      pane_ui::fresh_chart_menu_model({with_children(row("Fill"), swatches(60))});
  pane_ui::activate_row(model, 0);
  ASSERT_TRUE(model.focus_in_submenu);
  struct Case {
    std::size_t from;
    MenuKey key;
    std::optional<std::size_t> to;
    bool open_after = true;
  };
  // Sixty swatches make six lines of ten, so Up and Down move by 10 and wrap within the column: 55
  // + 10 = 65 becomes 5, and 3 - 10 becomes 53. Left and right move by one and may cross into the
  // next line, as from 19 to 20, but left in the first column leaves the grid instead of going to
  // 9.
  const std::vector<Case> cases = {
      {3, MenuKey::down, 13},
      {3, MenuKey::up, 53},
      {55, MenuKey::down, 5},
      {13, MenuKey::left, 12},
      {19, MenuKey::right, 20},
      {10, MenuKey::left, 10, false},  // the first column hands the focus back
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    // The last kind of case closes the grid, so each case sets the open row, the focus and the
    // highlight afresh.
    model.open_submenu = 0;
    model.focus_in_submenu = true;
    model.sub_highlight = c.from;
    pane_ui::chart_menu_navigate(model, c.key);
    EXPECT_EQ(model.sub_highlight, c.to);
    EXPECT_EQ(model.open_submenu.has_value(), c.open_after);
    // The grid is longer than fourteen entries, yet moving the highlight through it must not
    // scroll it.
    EXPECT_EQ(model.sub_scroll, 0u);
  }
}

TEST(ChartMenuTyping, digits_start_a_number_and_letters_jump_by_caption) {
  ChartMenuModel model = sample_menu();
  pane_ui::chart_menu_navigate(model, MenuKey::up);  // the font size row
  pane_ui::chart_menu_type(model, U'1');
  pane_ui::chart_menu_type(model, U'4');
  EXPECT_EQ(model.typed, "14");
  // The row is stored along with the text, so the value stays tied to the field it was typed in.
  EXPECT_EQ(model.typed_row, 4u);
  // Only the font size is set in the patch. The expected command formats the whole chart and
  // leaves its other settings alone.
  chart::Format patch;
  patch.font = chart::Font{};
  patch.font->size = 14;
  EXPECT_EQ(pane_ui::chart_menu_navigate(model, MenuKey::enter),
            run(MenuAction{MenuAction::Edit{chart::ChartCommand{
                chart::ChartCommand::Format{chart::Element{chart::Element::Chart{}}, patch}}}}));
  // Taking the value ends the typing, so the letters that follow are searched as captions and not
  // added to the number.
  EXPECT_FALSE(model.typed);
  // Not typing, a letter jumps to the next enabled row starting with it (case-blind).
  pane_ui::chart_menu_type(model, U'k');
  // The search started from Font size, the last row, so it had to wrap to reach Kind.
  EXPECT_EQ(model.highlight, 0u);
  pane_ui::chart_menu_type(model, U'C');
  EXPECT_EQ(model.highlight, 1u);
  EXPECT_EQ(model.open_submenu, 1u);  // its cascade opens, the focus stays
  EXPECT_FALSE(model.focus_in_submenu);
  // Bold in the main list starts with b as well, but it is disabled, and an open cascade is
  // searched first.
  pane_ui::chart_menu_type(model, U'b');  // searched in the open cascade: Blue
  EXPECT_EQ(model.sub_highlight, 2u);
  EXPECT_TRUE(model.focus_in_submenu);
  pane_ui::chart_menu_type(model, U' ');
  // No caption starts with a space, so the highlight stays where it was.
  EXPECT_EQ(model.sub_highlight, 2u);
}

TEST(ChartMenuTyping, refused_unchanged_and_limited_values) {
  std::vector<ChartMenuItem> items{size_row("Font size", "12"), title_row("Axis title", "Sales")};
  ChartMenuModel model = pane_ui::fresh_chart_menu_model(items);
  model.highlight = 0;
  // Sixteen digits are sent and the last four are ignored, so the text stops growing but remains
  // usable.
  for (char32_t c : std::u32string(U"4000000000000000"))
    pane_ui::chart_menu_type(model, c);
  EXPECT_EQ(model.typed, "400000000000");  // 12 characters at most
  pane_ui::chart_menu_type(model, U'x');   // not a value character
  EXPECT_EQ(model.typed, "400000000000");
  // A size this large is refused. The text stays with an error mark, so the user can correct it
  // instead of typing it again.
  EXPECT_EQ(pane_ui::chart_menu_navigate(model, MenuKey::enter), none);
  EXPECT_TRUE(model.typed_invalid);
  EXPECT_TRUE(model.typed);
  pane_ui::chart_menu_navigate(model, MenuKey::backspace);
  EXPECT_EQ(model.typed, "40000000000");
  // Any mark belongs to the text that was refused, so changing the text takes it away until the
  // next Enter.
  EXPECT_FALSE(model.typed_invalid);
  // Escape first gives up the typed text. Only a further Escape would go on to close something, so
  // here there is no Close.
  EXPECT_EQ(pane_ui::chart_menu_navigate(model, MenuKey::escape), none);
  EXPECT_FALSE(model.typed);

  // A text field starts from its text, takes any character up to 40, and an unchanged text
  // closes the menu without an action.
  model.highlight = 1;
  // A number field starts empty, as 14 replaced 12 in the test before, but a title is more often
  // changed than replaced and so starts from "Sales".
  pane_ui::chart_menu_type(model, U'é');
  EXPECT_EQ(model.typed, "Salesé");
  // Backspace must take off the whole é, which is more than one byte in UTF-8; removing one byte
  // would leave a broken character.
  pane_ui::chart_menu_navigate(model, MenuKey::backspace);
  EXPECT_EQ(model.typed, "Sales");
  EXPECT_EQ(pane_ui::chart_menu_navigate(model, MenuKey::enter), MenuOutcome{MenuOutcome::Close{}});
  // The text starts from the five letters of Sales, so 35 of the 50 are taken and the rest are
  // ignored.
  for (int i = 0; i < 50; ++i)
    pane_ui::chart_menu_type(model, U'z');
  EXPECT_EQ(model.typed->size(), 40u);
  // Blank text is dropped without a command.
  model.typed = "   ";
  // Blank text gives no outcome at all, so unlike unchanged text it leaves the menu open.
  EXPECT_EQ(pane_ui::chart_menu_navigate(model, MenuKey::enter), none);
  EXPECT_FALSE(model.typed);
}

TEST(ChartMenuWheel, the_cascade_scrolls_past_fourteen_rows_and_the_main_list_never) {
  std::vector<ChartMenuItem> items = plain_rows(20);
  items[0] = with_children(row("Fonts"), plain_rows(20));
  items[1] = with_children(row("Fill"), swatches(30));
  ChartMenuModel model = pane_ui::fresh_chart_menu_model(items);
  pane_ui::scroll_menu_lists(model, false, 3);
  EXPECT_EQ(model.scroll, 0u);  // the chart menu shows every main row
  pane_ui::activate_row(model, 0);
  pane_ui::scroll_menu_lists(model, true, 3);
  EXPECT_EQ(model.sub_scroll, 3u);
  // 3 + 30 is past the end. The furthest scroll is 20 - 14 = 6, which shows the last row at the
  // bottom with no gap after it.
  pane_ui::scroll_menu_lists(model, true, 30);
  EXPECT_EQ(model.sub_scroll, 6u);
  // Scrolling back is held at 0 in the same way. The scroll is unsigned, so a plain subtraction
  // would wrap to a huge number.
  pane_ui::scroll_menu_lists(model, true, -30);
  EXPECT_EQ(model.sub_scroll, 0u);
  pane_ui::activate_row(model, 1);
  pane_ui::scroll_menu_lists(model, true, 3);
  EXPECT_EQ(model.sub_scroll, 0u);  // a swatch grid never scrolls
  // A drop-down's main list shows 14 of its 20 rows.
  ChartMenuModel dropdown = pane_ui::new_chart_menu_model(plain_rows(20));
  // Nine steps are held at 20 - 14 = 6 here too, since this model limits its main list.
  pane_ui::scroll_menu_lists(dropdown, false, 9);
  EXPECT_EQ(dropdown.scroll, 6u);
  dropdown.highlight = 1;
  // Row 1 is above the window that starts at 6. The list moves only as far as needed, which puts
  // the row at the top.
  pane_ui::chart_menu_ensure_visible(dropdown);
  EXPECT_EQ(dropdown.scroll, 1u);
}

TEST(ChartMenuSwatches, a_palette_sized_grid_takes_the_theme_and_colour_lists_their_strip) {
  corvella::core::ThemePalette theme{};
  // Each theme colour gets its own red value, so a mix-up of two of them shows in the comparisons.
  for (std::size_t i = 0; i < theme.size(); ++i)
    theme[i] = corvella::core::Rgb{static_cast<std::uint8_t>(20 * i), 100, 200};
  ChartMenuItem colors = row("Colors");
  // The list holds theme colours 5 and 6 with an unset paint between them, to show what a gap does
  // to the strip.
  colors.action = MenuAction{MenuAction::Edit{chart::ChartCommand{chart::ChartCommand::Colors{
      {corvella::core::Paint{5, 0}, std::nullopt, corvella::core::Paint{6, 0}}}}}};
  std::vector<ChartMenuItem> items{with_children(row("Fill"), swatches(60)),
                                   with_children(row("Schemes"), {colors}),
                                   with_children(row("Few"), swatches(10))};
  // Works on the items in place and goes into their children, where the swatches and colour lists
  // are.
  pane_ui::fill_theme_swatches(items, theme);
  // The expected colours come from the same theme, so the grid must follow the palette's order
  // entry by entry.
  const auto palette = corvella::core::theme_palette(theme);
  for (std::size_t i = 0; i < 60; ++i)
    EXPECT_EQ(items[0].children[i].swatch, palette[i]);
  // Paint numbers count from 1, so 5 and 6 are theme[4] and theme[5]. The unset paint gives no
  // entry, so the strip has two colours and not three.
  EXPECT_EQ(items[1].children[0].swatch_strip,
            (std::vector<corvella::core::Rgb>{theme[4], theme[5]}));
  // Ten swatches are not the full sixty, so these keep the colours they were made with; number 3
  // has red 3.
  EXPECT_EQ(items[2].children[3].swatch, (corvella::core::Rgb{3, 0, 0}));  // not palette-sized
}

// Makes a row with only caption, kind and choices. Tests set the state afterwards through
// rows.back(), so those lines always belong to the row pushed just before them.
chart::ChartMenuRow catalog_row(std::string caption, chart::ActionKind kind,
                                std::vector<ChartMenuItem> choices = {}) {
  chart::ChartMenuRow r;
  r.caption = std::move(caption);
  r.kind = kind;
  r.choices = std::move(choices);
  return r;
}

TEST(ChartMenuItems, rows_become_items_dropping_empty_choices_and_spreading_nested_ones) {
  using chart::ActionKind;
  std::vector<chart::ChartMenuRow> rows;
  rows.push_back(catalog_row("Values", ActionKind::toggle));
  rows.back().state.pressed = true;
  rows.back().state.hint = "V";
  // Left without choices, this row would open an empty submenu. It carries a separator to show
  // what becomes of that when the row is dropped.
  rows.push_back(catalog_row("Label content", ActionKind::choices));  // nothing to offer
  rows.back().separator_before = true;
  // The choices have children themselves, and a menu has only two levels. So each choice moves up
  // into the main list, with the row's caption in front of its own.
  rows.push_back(catalog_row(
      "Colors", ActionKind::choices,
      {with_children(row("Accent"), swatches(2)), with_children(row("Grey", false), swatches(2))}));
  rows.push_back(catalog_row("Fill", ActionKind::colour, swatches(3)));
  rows.back().state.swatch = corvella::core::Rgb{1, 2, 3};
  rows.push_back(catalog_row("Font size", ActionKind::number, plain_rows(2)));
  // Only the field of the helper item is used; its caption "x" must not turn up in the result.
  rows.back().state.field = size_row("x", "11").field;
  rows.push_back(catalog_row("Pressed command", ActionKind::command));
  rows.back().state.pressed = true;
  rows.back().state.enabled = false;

  const chart::ChartData data;
  const chart::Style style;
  const chart::ChartPlot plot;
  const chart::StyledChart chart{data, style, plot};
  // The chart is empty, so everything expected below comes from the rows.
  const auto items =
      pane_ui::menu_items_from_rows(rows, chart::HitTarget{chart::HitTarget::Chart{}}, chart);
  std::vector<std::string> captions;
  for (const auto& item : items)
    captions.push_back(item.text);
  // Six rows give six items only by chance: one is dropped and one becomes two. So from index 1 on
  // an item need not match the row at the same index; items[1] comes from rows[2].
  EXPECT_EQ(captions, (std::vector<std::string>{"Values", "Colors: Accent", "Colors: Grey", "Fill",
                                                "Font size", "Pressed command"}));
  EXPECT_TRUE(items[0].checked);
  // The hint of a toggle is shown where a field row shows its value.
  EXPECT_EQ(items[0].value, "V");
  EXPECT_FALSE(items[1].separator_before);  // the dropped row took its separator along
  EXPECT_EQ(items[1].children.size(), 2u);
  // The choice was disabled while its row was not, so the choice's own state has to survive the
  // move to the main list.
  EXPECT_FALSE(items[2].enabled);
  EXPECT_EQ(items[3].swatch, (corvella::core::Rgb{1, 2, 3}));
  EXPECT_TRUE(items[4].children.empty());  // a number row's choices are no submenu
  EXPECT_EQ(items[4].value, "11");
  // The row was marked as pressed, but a command has no on or off state to show.
  EXPECT_FALSE(items[5].checked);  // only toggles show a check mark
  EXPECT_FALSE(items[5].enabled);
}

}  // namespace
}  // namespace chart_menu_tests

namespace chart_menu_tests {
namespace {

// The catalog's own rows: a chart without a stored model offers only the data actions, and the
// template style only where the toolbar does not show it (on the chart itself it does).
TEST(ChartMenuItems, a_chart_without_a_model_offers_only_its_data_actions) {
  chart::ChartData data;
  data.kind = chart::ChartKind::clustered;
  data.categories = {"A", "B", "C"};
  data.series = {chart::ChartSeries{"S1", {1.0, 2.0, 3.0}},
                 chart::ChartSeries{"S2", {2.0, 1.0, 4.0}}};
  const corvella::core::ThemePalette theme{};
  // The second argument is the stored model. Passing none is what leaves the menu without
  // formatting rows.
  const chart::LoadedChart loaded = chart::build_loaded_chart(
      data, std::nullopt, theme, 14, std::make_shared<chart::ThemeFonts>());
  // The plot is laid out from the loaded data and style, and the styled chart below needs both the
  // loaded chart and this plot, so the order is fixed.
  const chart::ChartPlot plot =
      chart::layout_chart(loaded.data, theme, loaded.style, {480, 300, 14});
  const chart::StyledChart styled = chart::styled_chart(loaded, plot);
  // Builds the menu for one clicked target and keeps only the captions, so both targets are
  // compared over the same chart.
  const auto captions = [&](chart::HitTarget::Variant target) {
    std::vector<std::string> out;
    for (const auto& item : pane_ui::chart_menu_items_for(chart::HitTarget{target}, styled, theme))
      out.push_back(item.text);
    return out;
  };
  // On a series the template style comes first, followed by the same two data actions that the
  // chart itself offers.
  EXPECT_EQ(captions(chart::HitTarget::Series{0}),
            (std::vector<std::string>{"Use template style", "Edit data", "Open in Excel"}));
  EXPECT_EQ(captions(chart::HitTarget::Chart{}),
            (std::vector<std::string>{"Edit data", "Open in Excel"}));
}

}  // namespace
}  // namespace chart_menu_tests
