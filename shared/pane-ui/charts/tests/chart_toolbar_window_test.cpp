// The chart toolbar window's markup: the column and the size the window needs, the menu
// anchors, the button groups and their presses, the two menu lists, the hint bubble, the
// dismiss layer and the multi-chart strip.
#include <gtest/gtest.h>

#include <QColor>
#include <QQuickItem>

#include <optional>
#include <tuple>
#include <vector>

#include "pane_ui/cascade.h"
#include "toolbar_fixture.h"

namespace toolbar_tests {
namespace {

using pane_ui::ToolItemData;

// Builds rows labelled "Row 0", "Row 1" and so on, passing each through cascade_row so that the
// lists get the same records as a real menu item would give. The other fields keep their defaults,
// and a count of 0 gives an empty list.
std::vector<pane_ui::MenuEntry> menu_entries(int count) {
  std::vector<pane_ui::MenuEntry> rows;
  for (int i = 0; i < count; ++i) {
    chart::ChartMenuItem item;
    item.text = "Row " + std::to_string(i);
    rows.push_back(pane_ui::cascade_row(item));
  }
  return rows;
}

using ChartToolbarWindowTest = ToolbarFixture;

TEST_F(ChartToolbarWindowTest, an_empty_column_is_8_by_8_at_12_12) {
  // With no buttons the column is only its padding, 4 px on each side.
  EXPECT_EQ(number("column_width"), 8);
  EXPECT_EQ(number("column_height"), 8);
  EXPECT_EQ(rect(part("toolbar_column")), QRectF(12, 12, 8, 8));
  EXPECT_EQ(toolbar->wanted_width(), 584);
  // The column's 8 plus 524 kept free below it for a panel, even while none is open.
  EXPECT_EQ(toolbar->wanted_height(), 532);
  EXPECT_EQ(toolbar->bar_margin(), 12);
  EXPECT_EQ(toolbar->bar_width(), 8);
  EXPECT_EQ(toolbar->bar_height(), 8);
  EXPECT_EQ(root()->property("title").toString(), QStringLiteral("Chart"));
  // These two parts are created on demand: one needs an open panel, the other more than one chart.
  EXPECT_EQ(instance("dismiss_layer"), nullptr);
  EXPECT_EQ(instance("tools_strip"), nullptr);
}

TEST_F(ChartToolbarWindowTest, the_annotate_card_reserves_its_height_when_it_needs_more_than_500) {
  // Panel 4 is the annotate card. It brings the dismiss layer as a menu does, but not the dropdown
  // list.
  toolbar->set_open_panel(4);
  frame();
  ASSERT_NE(instance("annotate_card"), nullptr);
  ASSERT_NE(instance("dismiss_layer"), nullptr);
  EXPECT_EQ(instance("dropdown_menu"), nullptr);
  // The first term is the empty column's height. A card of 600 reserves 600 + 32 = 632; one of 300
  // would need only 332, so the usual 524 stands.
  for (const auto& [card, wanted] : {std::pair{600.0, 8 + 632.0}, std::pair{300.0, 8 + 524.0}}) {
    SCOPED_TRACE(card);
    toolbar->set_annotate_card_height(card);
    EXPECT_EQ(toolbar->wanted_height(), wanted);
  }
  toolbar->set_open_panel(0);
  EXPECT_EQ(toolbar->wanted_height(), 532);
}

TEST_F(ChartToolbarWindowTest, menu_anchors_keep_the_lists_inside_a_600_wide_window) {
  struct Case {
    int submenu_row;
    double menu_x;
    std::optional<double> submenu_x;
  };
  toolbar->set_menu_rows(menu_entries(3));
  toolbar->set_submenu_rows(menu_entries(2));
  // A button this far right would push a list of 248 past the 600 wide window, so the anchors have
  // to move it back.
  toolbar->set_open_button_x(500);
  toolbar->set_open_panel(1);
  // Alone, the menu sits 4 px inside the right edge: 600 - 4 - 248 = 348. With a submenu the
  // cascade takes that place and the menu makes room for it and a 4 px gap: 348 - 4 - 248 = 96.
  for (const Case& c : {Case{-1, 348, std::nullopt}, Case{0, 96, 348}}) {
    SCOPED_TRACE(c.submenu_row);
    toolbar->set_submenu_row(c.submenu_row);
    frame_at(600, 560);
    EXPECT_EQ(number("menu_x"), c.menu_x);
    // The column's height plus 16, in window coordinates.
    EXPECT_EQ(number("menu_y"), 8 + 16);
    QQuickItem* menu = instance("dropdown_menu");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(rect(menu).topLeft(), QPointF(c.menu_x, 24));
    QQuickItem* cascade = instance("cascade_menu");
    // The submenu's rows are set in both cases, so it is the row index that decides whether the
    // cascade exists: -1 means none.
    EXPECT_EQ(cascade != nullptr, c.submenu_x.has_value());
    if (c.submenu_x) {
      EXPECT_EQ(rect(cascade).x(), *c.submenu_x);
    }
  }
}

TEST_F(ChartToolbarWindowTest, the_cascade_list_has_no_highlight_or_open_row_of_its_own) {
  toolbar->set_menu_rows(menu_entries(4));
  // With ten rows, index 2 would be valid in the cascade as well, so the -1 expected below isn't
  // the result of a short list.
  toolbar->set_submenu_rows(menu_entries(10));
  toolbar->set_menu_highlight(2);
  toolbar->set_submenu_row(2);
  toolbar->set_submenu_offset(60);
  toolbar->set_menu_narrow(true);
  toolbar->set_open_panel(1);
  frame();
  QQuickItem* menu = instance("dropdown_menu");
  QQuickItem* cascade = instance("cascade_menu");
  ASSERT_TRUE(menu && cascade);
  EXPECT_EQ(read(menu, "highlighted_index").toInt(), 2);
  EXPECT_EQ(read(menu, "open_index").toInt(), 2);
  // The highlight and the open row belong to the first list; passing them on would mark an
  // unrelated row in the cascade.
  EXPECT_EQ(read(cascade, "highlighted_index").toInt(), -1);
  EXPECT_EQ(read(cascade, "open_index").toInt(), -1);
  EXPECT_TRUE(read(menu, "inline_editing").toBool());
  EXPECT_TRUE(read(cascade, "inline_editing").toBool());
  // Narrowing takes 14 px off the first list only. The cascade keeps 248 although both lists
  // report inline editing.
  EXPECT_EQ(menu->width(), 234);
  EXPECT_EQ(cascade->width(), 248);
  // The offset is counted from the menu's top, so the cascade can line up with the row that opened
  // it.
  EXPECT_EQ(rect(cascade).y(), rect(menu).y() + 60);
  // Opening another menu changes the serial of both lists.
  toolbar->set_menu_serial(7);
  EXPECT_EQ(read(menu, "edit_request").toInt(), 7);
  EXPECT_EQ(read(cascade, "edit_request").toInt(), 7);
}

TEST_F(ChartToolbarWindowTest, the_lists_raise_the_windows_menu_callbacks) {
  std::vector<std::string> raised;
  // This must be a reference: the callbacks are assigned into the window's own handler set, and a
  // copy would leave the window without them.
  auto& on = toolbar->handlers();
  on.menu_row_activated = [&](int row) {
    raised.push_back("menu activated " + std::to_string(row));
  };
  on.menu_row_hovered = [&](int row) { raised.push_back("menu hovered " + std::to_string(row)); };
  on.submenu_row_activated = [&](int row) {
    raised.push_back("submenu activated " + std::to_string(row));
  };
  toolbar->set_menu_rows(menu_entries(3));
  toolbar->set_submenu_rows(menu_entries(3));
  toolbar->set_open_panel(1);
  frame();
  // Invoking the list's signal by name tests the wiring from list to window without depending on
  // where a row is drawn.
  QMetaObject::invokeMethod(instance("dropdown_menu"), "activated", Q_ARG(int, 1));
  QMetaObject::invokeMethod(instance("dropdown_menu"), "hovered", Q_ARG(int, 2));
  // The cascade list doesn't exist until a submenu row is set and a frame has passed, so it can't
  // be looked up before this.
  toolbar->set_submenu_row(0);
  frame();
  QMetaObject::invokeMethod(instance("cascade_menu"), "activated", Q_ARG(int, 0));
  EXPECT_EQ(raised, (std::vector<std::string>{"menu activated 1", "menu hovered 2",
                                              "submenu activated 0"}));
}

TEST_F(ChartToolbarWindowTest,
       unchanged_groups_are_left_untouched_and_a_changed_button_keeps_its_instance) {
  const std::vector<std::vector<ToolItemData>> groups{
      {button(0, "Bold"), button(1, "Italic")}, {button(0, "Left")}, {button(2, "Size")}};
  toolbar->set_button_groups(groups);
  frame();
  const QList<QQuickItem*> before = parts("button_group");
  ASSERT_EQ(before.size(), 3);
  const QList<QQuickItem*> buttons_before = parts("toolbar_button");
  std::vector<int> changes;
  // Takes each group's counter as a baseline once the first frame has built the buttons; the later
  // checks compare against it.
  for (QQuickItem* group : before)
    changes.push_back(read(group, "data_changes").toInt());

  toolbar->set_button_groups(groups);
  frame();
  // Comparing the item pointers shows that the same groups are kept, not equal ones built again.
  EXPECT_EQ(parts("button_group"), before);
  EXPECT_EQ(parts("toolbar_button"), buttons_before);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(read(before[i], "data_changes").toInt(), changes[i]);

  auto changed = groups;
  // One text in the middle group changes, while the number of groups and buttons stays the same.
  changed[1][0].text = QStringLiteral("Right");
  toolbar->set_button_groups(changed);
  frame();
  // The changed button takes its new record in its own instance; nothing else moves.
  EXPECT_EQ(parts("button_group"), before);
  EXPECT_EQ(parts("toolbar_button"), buttons_before);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(read(before[i], "data_changes").toInt(), changes[i]);
  // The lookup is limited to the second group, so index 0 is the button whose text was changed.
  const QVariant record = read(parts("toolbar_button", before[1])[0], "item");
  EXPECT_EQ(record.value<ToolItemData>().text, QStringLiteral("Right"));

  changed.pop_back();
  // A shorter list removes the surplus group.
  toolbar->set_button_groups(changed);
  frame();
  EXPECT_EQ(parts("button_group").size(), 2);
}

TEST_F(ChartToolbarWindowTest, a_press_names_its_group_button_and_left_edge_in_the_column) {
  std::vector<std::tuple<int, int, double>> pressed;
  std::vector<std::tuple<int, int, bool>> parts_pressed;
  // The callbacks record group, button and left edge, or group, button and which part, so one
  // comparison checks the whole message.
  toolbar->handlers().toolbar_button_pressed = [&](int g, int b, double x) {
    pressed.emplace_back(g, b, x);
  };
  toolbar->handlers().toolbar_button_part_pressed = [&](int g, int b, bool second) {
    parts_pressed.emplace_back(g, b, second);
  };
  toolbar->set_button_groups(
      {{button(0, "One")},
       {button(0, "Two"), button(0, "Three"), button(0, "Four"), button(4, "12")},
       {button(0, "First"), button(0, "Second")}});
  frame();
  const QList<QQuickItem*> groups = parts("button_group");
  ASSERT_EQ(groups.size(), 3);
  const QList<QQuickItem*> third = parts("toolbar_button", groups[2]);
  click(rect(third[1]).center());
  ASSERT_EQ(pressed.size(), 1U);
  // The edge is counted from the column, not the window: 4 of padding, the first button, 1 of gap.
  // A first button 40 wide gives 45, which is 57 in the window because the column starts at 12.
  // The third group starts again at the left padding, since groups don't continue each other's
  // row.
  EXPECT_EQ(pressed[0], std::make_tuple(2, 1, 4 + third[0]->width() + 1));

  const QList<QQuickItem*> second = parts("toolbar_button", groups[1]);
  // The fourth button is of kind 4, the stepper, with a minus and a plus part that report through
  // their own callback: true for plus, false for minus.
  QQuickItem* stepper = second[3];
  click(rect(part("plus", stepper)).center());
  click(rect(part("minus", stepper)).center());
  EXPECT_EQ(parts_pressed, (std::vector<std::tuple<int, int, bool>>{{1, 3, true}, {1, 3, false}}));
  EXPECT_EQ(pressed.size(), 1U) << "a stepper's parts never press the button";
}

TEST_F(ChartToolbarWindowTest, a_button_without_icon_or_text_is_as_wide_as_its_kind_allows) {
  struct Case {
    int kind;
    double width;
  };
  // A command's and a toggle's padding, a menu button's padding and chevron, the fixed kinds,
  // a label's 14.
  const Case cases[] = {{0, 10}, {1, 10}, {2, 11 + 8}, {4, 84}, {5, 116}, {7, 9}, {8, 14}};
  std::vector<ToolItemData> group;
  // An empty text and no icon leave only what each kind adds by itself.
  for (const Case& c : cases)
    group.push_back(button(c.kind, QString()));
  toolbar->set_button_groups({group});
  frame();
  const QList<QQuickItem*> buttons = parts("toolbar_button");
  ASSERT_EQ(buttons.size(), static_cast<qsizetype>(std::size(cases)));
  // The first button starts at the column's 12 plus 4 of padding.
  double x = 16;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].kind);
    EXPECT_EQ(buttons[i]->width(), cases[i].width);
    EXPECT_EQ(rect(buttons[i]).x(), x);
    // Buttons are 1 px apart, so the left edges run 16, 27, 38, 58, 143, 260, 270.
    x += cases[i].width + 1;
  }
  // After the loop x is 285, one gap past the last button. Taking off that gap and the starting 16
  // leaves 268 for the buttons, and the padding of 8 makes 276.
  EXPECT_EQ(number("column_width"), x - 1 - 16 + 8);
  EXPECT_EQ(number("column_height"), 30 + 8);
}

TEST_F(ChartToolbarWindowTest, only_the_button_of_an_open_panel_shows_open) {
  toolbar->set_button_groups({{button(2, "Menu"), button(2, "Other")}});
  // Group and button are set before any panel is open, to show that these two alone don't make a
  // button look open.
  toolbar->set_open_group(0);
  toolbar->set_open_button(0);
  frame();
  const QList<QQuickItem*> buttons = parts("toolbar_button");
  EXPECT_FALSE(read(buttons[0], "menu_open").toBool()) << "no panel is open";
  toolbar->set_open_panel(1);
  frame();
  EXPECT_TRUE(read(buttons[0], "menu_open").toBool());
  EXPECT_FALSE(read(buttons[1], "menu_open").toBool());
  // The reset closes the panel and puts both indexes back to -1, so no stale button lights up when
  // a panel opens next.
  toolbar->reset_chart_tools_state();
  frame();
  EXPECT_FALSE(read(buttons[0], "menu_open").toBool());
  EXPECT_EQ(toolbar->open_group(), -1);
  EXPECT_EQ(toolbar->open_button(), -1);
}

TEST_F(ChartToolbarWindowTest, a_press_beside_the_open_panel_dismisses_it) {
  int dismissed = 0;
  toolbar->handlers().dismissed = [&] { ++dismissed; };
  toolbar->set_button_groups({{button(2, "Menu")}});
  toolbar->set_menu_rows(menu_entries(3));
  toolbar->set_open_group(0);
  toolbar->set_open_button(0);
  toolbar->set_open_panel(1);
  frame();
  QQuickItem* layer = instance("dismiss_layer");
  ASSERT_NE(layer, nullptr);
  // An alpha of 1 out of 255: invisible to the eye, but not fully transparent.
  EXPECT_EQ(read(layer, "color").value<QColor>(), QColor(0, 0, 0, 1));
  EXPECT_EQ(rect(layer), QRectF(0, 0, toolbar->wanted_width(), toolbar->wanted_height()));

  click(QPointF(30, 16));  // the column's card, beside its buttons
  EXPECT_EQ(toolbar->open_panel(), 1);
  EXPECT_EQ(dismissed, 0);

  // Gives the dismissal a hint to clear; otherwise the checks on the hint below would pass without
  // it.
  hints().set_shown(true);
  // This point is inside the layer but clear of the column and the open list.
  click(QPointF(500, 400));
  EXPECT_EQ(dismissed, 1);
  // A dismissal clears the whole open state, not just the panel, and the callback runs once.
  EXPECT_EQ(toolbar->open_panel(), 0);
  EXPECT_EQ(toolbar->open_group(), -1);
  EXPECT_EQ(toolbar->open_button(), -1);
  EXPECT_FALSE(hints().shown());
  EXPECT_FALSE(hints().expanded());
  EXPECT_EQ(instance("dismiss_layer"), nullptr);
  EXPECT_EQ(instance("dropdown_menu"), nullptr);
}

TEST_F(ChartToolbarWindowTest, a_reopened_panel_starts_fresh) {
  toolbar->set_menu_rows(menu_entries(3));
  toolbar->set_open_panel(1);
  frame();
  QQuickItem* first = instance("dropdown_menu");
  ASSERT_NE(first, nullptr);
  // Setting a name the item doesn't declare adds a dynamic property to this one object. Its
  // absence later proves a new instance; comparing pointers wouldn't, because a new object may get
  // the freed address.
  first->setProperty("marked", true);
  toolbar->reset_chart_tools_state();
  // The frame between closing and reopening lets the old list go; the next line checks that it
  // has.
  frame();
  EXPECT_EQ(instance("dropdown_menu"), nullptr);
  toolbar->set_open_panel(1);
  frame();
  QQuickItem* second = instance("dropdown_menu");
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(second->property("marked").isValid());
}

// ---- hints ----

TEST_F(ChartToolbarWindowTest,
       a_hint_kept_450_ms_shows_its_bubble_and_one_cleared_before_does_not) {
  toolbar->set_button_groups({{button(0, "Bold", "Bold text", "Makes the labels bold")}});
  frame();
  QQuickItem* bold = parts("toolbar_button").front();
  hover(rect(bold).center());
  // The hint counts as shown at once, while its bubble waits for the delay.
  EXPECT_TRUE(hints().shown());
  advance(300);
  hover(QPointF(400, 400));  // off the button before the delay ran out
  // 300 + 400 is well past 450, so a delay that kept running after the pointer left would have
  // opened the bubble by now.
  advance(400);
  EXPECT_EQ(instance("hint_bubble"), nullptr);

  hover(rect(bold).center());
  // The delay starts anew on each hover: 440 isn't enough, although the earlier 300 would have
  // carried it past 450. Another 20 makes 460 and opens the bubble.
  advance(440);
  EXPECT_EQ(instance("hint_bubble"), nullptr);
  advance(20);
  QQuickItem* bubble = instance("hint_bubble");
  ASSERT_NE(bubble, nullptr);
  EXPECT_TRUE(hints().expanded());
  // The bubble hangs 6 px under the button.
  EXPECT_EQ(bubble->y(), rect(bold).bottom() + 6);
}

TEST_F(ChartToolbarWindowTest, a_pill_and_an_open_button_never_start_a_hint) {
  toolbar->set_button_groups({{button(6, "Adopt", "Adopt"), button(2, "Colour", "Colour")}});
  // Marks the second button as the open one, so a hint wouldn't cover the menu it belongs to. The
  // first button is the pill, kind 6.
  toolbar->set_open_group(0);
  toolbar->set_open_button(1);
  toolbar->set_open_panel(1);
  frame();
  const QList<QQuickItem*> buttons = parts("toolbar_button");
  for (QQuickItem* item : buttons) {
    hover(rect(item).center());
    EXPECT_FALSE(hints().shown());
  }
}

struct BubbleCase {
  const char* name;
  QString title;
  QString description;
  double anchor_x;
  int window_width;
};

TEST_F(ChartToolbarWindowTest, the_bubble_is_as_wide_as_its_texts_and_stays_inside_the_window) {
  const QString long_note =
      QStringLiteral("A description long enough to wrap at two hundred and forty pixels of width");
  const QString title = QStringLiteral("Fill");
  const double title_width = face_width(title);
  // The description is set at size 11, so it is measured apart from the title.
  const double note_width = face_width(QStringLiteral("Shorter note"), 11);
  const BubbleCase cases[] = {
      {"wraps a long description at 240", title, long_note, 100, 600},
      {"centred under its anchor", title, QStringLiteral("Shorter note"), 100, 500},
      {"kept 4 inside the right edge", title, QStringLiteral("Shorter note"), 470, 500},
      {"kept 4 inside the left edge", title, QStringLiteral("Shorter note"), 0, 500},
      {"a narrow window", title, long_note, 10, 100},
  };
  for (const BubbleCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The hint's text takes the case's title and the hint's title takes its description; the
    // setters' names don't match the case's fields.
    hints().set_text(c.title);
    hints().set_title(c.description);
    hints().set_anchor_x(static_cast<float>(c.anchor_x));
    hints().set_anchor_y(20);
    hints().set_anchor_width(32);
    hints().set_anchor_height(30);
    // Expanding by hand skips the hover and its delay, so only the placing is tested.
    hints().set_expanded(true);
    frame_at(c.window_width, 560);
    QQuickItem* bubble = instance("hint_bubble");
    ASSERT_NE(bubble, nullptr);
    // A long description wraps at 240. Otherwise the wider of the two texts decides.
    const double natural = c.description == long_note ? 240 : std::max(title_width, note_width);
    // 10 px of padding on each side, but no wider than the window less 4 on each side. The narrow
    // window gives min(260, 92) = 92.
    const double width = std::min(natural + 20, c.window_width - 8.0);
    EXPECT_EQ(bubble->width(), width);
    const double centred = c.anchor_x + (32 - width) / 2;
    // The left limit is applied last, so it wins when both can't hold. For the narrow window the
    // centred place is 10 + (32 - 92) / 2 = -20 and the right limit is 100 - 92 - 4 = 4, so x is
    // 4.
    EXPECT_EQ(bubble->x(), std::max(4.0, std::min(centred, c.window_width - width - 4)));
    EXPECT_EQ(bubble->y(), 56);
  }
}

TEST_F(ChartToolbarWindowTest, the_bubble_hangs_below_its_anchor_even_past_the_bottom_edge) {
  hints().set_text(QStringLiteral("Fill"));
  hints().set_anchor_x(100);
  hints().set_anchor_y(520);
  hints().set_anchor_width(32);
  hints().set_anchor_height(30);
  hints().set_expanded(true);
  frame_at(600, 560);
  QQuickItem* bubble = instance("hint_bubble");
  ASSERT_NE(bubble, nullptr);
  // 520 + 30 + 6 = 556 in a window 560 high: unlike the sideways position, the vertical one isn't
  // held inside.
  EXPECT_EQ(bubble->y(), 556);
}

// ---- the multi-chart strip ----

TEST_F(ChartToolbarWindowTest, the_strip_shows_the_chart_count_ahead_of_its_tools) {
  // The same window goes through all three counts, so the strip must appear when the count passes
  // 1, and its label must widen for two digits.
  for (int count : {1, 2, 10}) {
    SCOPED_TRACE(count);
    toolbar->set_chart_count(count);
    frame();
    QQuickItem* strip = instance("tools_strip");
    EXPECT_EQ(strip != nullptr, count > 1);
    if (strip == nullptr) continue;
    QQuickItem* label = part("count_label", strip);
    const QString text = QString::number(count) + QStringLiteral(" charts");
    EXPECT_EQ(label->property("text").toString(), text);
    EXPECT_EQ(label->width(), face_width(text) + 18);
    // The strip starts where the first button would: the column's 12 plus 4 of padding.
    EXPECT_EQ(rect(strip).topLeft(), QPointF(16, 16));
    EXPECT_EQ(strip->height(), 32);
  }
}

TEST_F(ChartToolbarWindowTest, the_strip_is_as_wide_as_its_fixed_cells) {
  toolbar->set_chart_count(3);
  frame();
  QQuickItem* strip = instance("tools_strip");
  ASSERT_NE(strip, nullptr);
  const double label = face_width(QStringLiteral("3 charts")) + 18;
  const double scale = face_width(QStringLiteral("Same scale")) + 42;
  const double size = part("same_size", strip)->width();
  const double align = part("align_plots", strip)->width();
  EXPECT_EQ(part("same_scale", strip)->width(), scale);
  EXPECT_EQ(size, face_width(QStringLiteral("Same size"), 13) + 42);
  EXPECT_EQ(align, face_width(QStringLiteral("Align plots"), 13) + 42);
  // Five cells in a row: the label, a 9 px cell, and the three tools. The last 4 is the four gaps
  // of 1 px between them.
  const double preferred = label + 9 + scale + size + align + 4;
  EXPECT_EQ(read(strip, "preferred_width").toDouble(), preferred);
  EXPECT_EQ(number("column_width"), preferred + 8);
  // The padding edge at 16, then the label, a gap, the 9 px cell and another gap.
  EXPECT_EQ(rect(part("same_scale", strip)).x(), 16 + label + 1 + 9 + 1);
}

TEST_F(ChartToolbarWindowTest, same_scale_looks_hints_and_presses_by_its_two_flags) {
  struct Case {
    const char* name;
    bool enabled;
    bool on;
    const char* title;
    const char* description;
    bool marker;
    // An optional tells a click that asks for false from a click that asks for nothing.
    std::optional<bool> pressed;  // what a click asks for; none when it does nothing
  };
  // The title follows the on flag alone, while the description turns to the selection note
  // whenever the tool is disabled. The marker needs both flags, and a click asks for the opposite
  // of the current state.
  const Case cases[] = {
      {"disabled",
       false,
       false,
       "Draw these charts at one scale",
       "Select two or more of Corvella's charts; a 100% chart keeps its own.",
       false,
       {}},
      {"off", true, false, "Draw these charts at one scale",
       "A value is as long in each, so they compare at a glance.", false, true},
      {"on", true, true, "Give each chart its own scale again", "", true, false},
      {"on while disabled",
       false,
       true,
       "Give each chart its own scale again",
       "Select two or more of Corvella's charts; a 100% chart keeps its own.",
       false,
       {}},
  };
  std::vector<bool> asked;
  toolbar->handlers().same_scale = [&](bool on) { asked.push_back(on); };
  toolbar->set_chart_count(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The callback writes into this one list for all cases, so it is emptied before each.
    asked.clear();
    toolbar->set_same_scale_enabled(c.enabled);
    toolbar->set_same_scale_on(c.on);
    frame();
    QQuickItem* strip = instance("tools_strip");
    ASSERT_NE(strip, nullptr);
    QQuickItem* anchor = part("same_scale_anchor", strip);
    EXPECT_EQ(read(anchor, "hint_text").toString(), QString::fromUtf8(c.title));
    EXPECT_EQ(read(anchor, "hint_title").toString(), QString::fromUtf8(c.description));
    // The marker's holder is there in every case; only its item is null while there is nothing to
    // mark.
    EXPECT_EQ(read(part("same_scale_marker", strip), "item").value<QQuickItem*>() != nullptr,
              c.marker);
    EXPECT_EQ(read(part("same_scale_icon", strip), "opacity").toDouble(), c.enabled ? 1 : 0.3);
    // Disabled takes precedence over on, so the last case is grey although its flag is set.
    EXPECT_EQ(read(part("same_scale_label", strip), "color").value<QColor>(),
              QColor(!c.enabled ? "#616161"
                     : c.on     ? "#0F6B66"
                                : "#242424"));
    click(rect(part("same_scale", strip)).center());
    EXPECT_EQ(asked, c.pressed ? std::vector<bool>{*c.pressed} : std::vector<bool>{});
    // Moves the pointer off the button so the next case doesn't begin with it hovered.
    hover(QPointF(500, 400));
  }
}

TEST_F(ChartToolbarWindowTest, same_size_and_align_plots_act_only_when_enabled) {
  int size = 0;
  int align = 0;
  toolbar->handlers().same_size = [&] { ++size; };
  toolbar->handlers().align_plots = [&] { ++align; };
  toolbar->set_chart_count(2);
  frame();
  QQuickItem* strip = instance("tools_strip");
  // Nothing has enabled these tools yet, so this also checks that they start disabled.
  click(rect(part("same_size", strip)).center());
  click(rect(part("align_plots", strip)).center());
  EXPECT_EQ(size + align, 0);
  EXPECT_EQ(read(part("same_size", strip), "hint_note").toString(),
            QStringLiteral("Select two or more of Corvella's charts."));
  // One flag enables both tools, and the strip stays the same instance, so the pointer from before
  // is still used.
  toolbar->set_size_align_enabled(true);
  frame();
  click(rect(part("same_size", strip)).center());
  click(rect(part("align_plots", strip)).center());
  // Separate counts show that each click reached its own callback, once.
  EXPECT_EQ(size, 1);
  EXPECT_EQ(align, 1);
}

}  // namespace
}  // namespace toolbar_tests
