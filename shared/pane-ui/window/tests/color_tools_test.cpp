// The colour tools of the task pane window: the format colours column beside the pane, the colour
// popover, the palette grid and its cells, and the Color group's picking and action rows. What a
// choice becomes on the deck is the pane logic's (platform/windows/pane); here each choice is the
// target and ColorChoice that reach ColorTools.apply_color.
#include <QQuickItem>
#include <QSignalSpy>

#include <string>
#include <utility>
#include <vector>

#include "pane_ui/pane_state.hpp"
#include "window_fixture.h"

namespace window_test {
namespace {

using pane_ui::ColorChoice;

// Sets shade and theme to 0 explicitly because the tests compare whole ColorChoice values, in
// which those fields count too.
ColorChoice rgb_choice(QColor color) {
  return ColorChoice{.kind = 2, .color = color, .shade = 0, .theme = 0};
}

// Numbered from 1, like the theme field of a ColorChoice.
QStringList ten_theme_names() {
  QStringList names;
  for (int i = 1; i <= 10; ++i)
    names.push_back(QStringLiteral("Theme %1").arg(i));
  return names;
}

// Shares its name with pane_ui::ColorTools, so the product's type has to be written with its
// namespace in here. The fixture records what reaches apply_color in applied, and stands in for
// the conversion from colour to code.
class ColorTools : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    open();
    tools().apply_color.set_handler(
        [this](int target, ColorChoice choice) { applied.emplace_back(target, choice); });
    // rgb() carries the alpha in its top byte, so the mask keeps just red, green and blue. Padding
    // to six digits preserves leading zeros: QColor(0x0F, 0x6B, 0x66) becomes "#0F6B66" and not
    // "#F6B66".
    tools().color_hex.set_handler([](QColor color) {
      return QStringLiteral("#%1").arg(color.rgb() & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
    });
  }
  pane_ui::ColorTools& tools() { return *globals().color_tools(); }
  // Tools receive the address of the recent member, so the list they show is the fixture's own.
  void set_recent(std::vector<QColor> colors) {
    recent.reset_colors(std::move(colors));
    tools().set_recent_colors(&recent);
    frame();
  }
  QQuickItem* show_column() {
    tools().set_strip_shown(true);
    frame();
    return instance("format_strip");
  }
  // Target and anchor are set before the popover opens, so it is placed from the new values. The
  // item is looked up after the frame; call this again after a choice, since choosing closes the
  // popover.
  QQuickItem* open_popover(int target, float anchor_x = 20, float anchor_y = 80) {
    auto& state = *globals().color_popover_state();
    state.set_target(target);
    state.set_anchor_x(anchor_x);
    state.set_anchor_y(anchor_y);
    state.set_anchor_size(32);
    state.set_open(true);
    frame();
    return instance("palette");
  }
  // The column's rows of one list, top to bottom.
  std::vector<QQuickItem*> rows_named(QQuickItem* column, const QString& name) {
    std::vector<QQuickItem*> found;
    // Looks at the direct children of column_rows and no deeper. The pointers returned are of use
    // until the lists behind the rows change, so tests fetch them again after set_recent.
    for (QQuickItem* row : part("column_rows", column)->childItems()) {
      if (row->objectName() == name) found.push_back(row);
    }
    return found;
  }

  pane_ui::ColorListModel recent;
  // Choices in the order they arrived, as target and ColorChoice; tests index into it and so check
  // its size first.
  std::vector<std::pair<int, ColorChoice>> applied;
};

// ---- the column ----

TEST_F(ColorTools, the_column_with_empty_lists_shows_the_top_row_and_three_dividers) {
  tools().set_grey_colors({});
  tools().set_traffic_colors({});
  QQuickItem* column = show_column();
  ASSERT_NE(column, nullptr);
  EXPECT_EQ(column->width(), 74);
  EXPECT_EQ(rect(part("column_edge", column), column), QRectF(0, 0, 1, 800));
  EXPECT_EQ(rect(part("no_color_row", column), column), QRectF(8, 6, 60, 20));
  // Swatches are 20 wide with a gap of 1, so the second one of a row starts 21 in, after the
  // column's margin of 8.
  EXPECT_EQ(rect(part("no_outline", column), column).x(), 8 + 21);
  const char* dividers[] = {"theme_divider", "grey_divider", "traffic_divider"};
  // The top row ends at 6 + 20 = 26, and a gap of 1 puts the first divider at 27. Each divider is
  // 7 high, so the next follows 8 lower. Empty lists take no space between them.
  const double tops[] = {27, 35, 43};
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(rect(part(dividers[i], column), column), QRectF(8, tops[i], 60, 7)) << dividers[i];
  // The divider for recent colours stays in the tree and is merely hidden, so it can be found
  // here.
  EXPECT_EQ(part("recent_divider", column)->isVisible(), false);
}

TEST_F(ColorTools, the_default_column_is_518_high_and_a_recent_colour_adds_a_divider_and_a_row) {
  tools().set_theme_color_names(ten_theme_names());
  QQuickItem* column = show_column();
  EXPECT_EQ(rows_named(column, "theme_row").size(), 10u);
  EXPECT_EQ(rows_named(column, "grey_row").size(), 9u);
  EXPECT_EQ(rows_named(column, "traffic_row").size(), 3u);
  EXPECT_EQ(rows_named(column, "recent_row").size(), 0u);
  QQuickItem* rows = part("column_rows", column);
  // The top row and 22 colour rows of 20 make 460, three dividers of 7 add 21, and 25 gaps of 1
  // between the 26 items bring it to 506. The 12 is the margin above and below together.
  EXPECT_EQ(rows->height() + 12, 518);
  // The swatches of a row stand at 0, 21 and 42.
  QQuickItem* first_theme = rows_named(column, "theme_row")[0];
  EXPECT_EQ(rect(first_theme, column).topLeft(), QPointF(8, 35));

  set_recent({QColor(0x12, 0x34, 0x56)});
  std::vector<QQuickItem*> recent_rows = rows_named(column, "recent_row");
  ASSERT_EQ(recent_rows.size(), 1u);
  EXPECT_TRUE(part("recent_divider", column)->isVisible());
  const QQuickItem* last_traffic = rows_named(column, "traffic_row").back();
  // From the last traffic row it is 21 to the divider (20 and a gap), then 8 to the recent row (7
  // and a gap).
  EXPECT_EQ(rect(recent_rows[0]).y(), rect(const_cast<QQuickItem*>(last_traffic)).y() + 21 + 8);
  EXPECT_EQ(read(recent_rows[0], "name").toString(), QStringLiteral("Recent color"));
  hover(rect(recent_rows[0]).topLeft() + QPointF(10, 10));
  EXPECT_EQ(globals().hint_state()->text(), QStringLiteral("Fill: Recent color"));
}

TEST_F(ColorTools, column_swatches_choose_theme_numbers_rgb_colours_and_no_colour) {
  tools().set_theme_color_names(ten_theme_names());
  QQuickItem* column = show_column();
  // Index 4 is the fifth theme colour, and 42 + 10 is the middle of the third swatch, the one for
  // text. That is why the choice below carries target 2 and theme 5.
  click(rect(rows_named(column, "theme_row")[4]).topLeft() + QPointF(42 + 10, 10));
  QQuickItem* grey_50 = nullptr;
  // Found by name, so the test does not depend on where this grey stands in the list.
  for (QQuickItem* row : rows_named(column, "grey_row")) {
    if (read(row, "name").toString() == QStringLiteral("Grey 50%")) grey_50 = row;
  }
  ASSERT_NE(grey_50, nullptr);
  click(rect(grey_50).topLeft() + QPointF(21 + 10, 10));
  click(part("no_outline", column));
  ASSERT_EQ(applied.size(), 3u);
  // A theme colour is passed on by its number, with black as the unused colour, and is not
  // resolved to RGB here. The grey that follows travels as a literal colour instead.
  EXPECT_EQ(
      applied[0],
      std::make_pair(2, ColorChoice{.kind = 1, .color = QColor(0, 0, 0), .shade = 0, .theme = 5}));
  EXPECT_EQ(applied[1], std::make_pair(1, rgb_choice(QColor(0x7F, 0x7F, 0x7F))));
  EXPECT_EQ(applied[2].first, 1);
  // Kind 0 is "no colour"; the other fields are left unchecked since they carry nothing for it.
  EXPECT_EQ(applied[2].second.kind, 0);
}

TEST_F(ColorTools, rows_past_the_end_of_their_names_have_bare_labels) {
  // Two names for nine greys: rows from index 2 on must still appear, and their hint ends after
  // the target's word and its space.
  tools().set_grey_names({QStringLiteral("Black"), QStringLiteral("Grey 75%")});
  QQuickItem* column = show_column();
  std::vector<QQuickItem*> greys = rows_named(column, "grey_row");
  ASSERT_EQ(greys.size(), 9u);
  const char* words[] = {"Fill: ", "Outline: ", "Text: "};
  for (int target = 0; target < 3; ++target) {
    // Offsets 10, 31 and 52 are the middles of the three swatches, so the loop number is also the
    // target.
    hover(rect(greys[2]).topLeft() + QPointF(target * 21 + 10, 10));
    EXPECT_EQ(globals().hint_state()->text(), QString::fromUtf8(words[target]));
  }
  // A short list of names must not cost the rows it does cover their labels.
  hover(rect(greys[1]).topLeft() + QPointF(10, 10));
  EXPECT_EQ(globals().hint_state()->text(), QStringLiteral("Fill: Grey 75%"));
}

// ---- the popover ----

// In a pane 175 wide the name line's hint wraps whole under the lights, the palette's end
// below it; a colour's name pointed at then stays on one line without moving the rows.
TEST_F(ColorTools, a_narrow_palette_wraps_its_hint_and_keeps_its_rows_still) {
  resize(175, 800);
  QQuickItem* popover = open_popover(0, 4);
  ASSERT_NE(popover, nullptr);
  QQuickItem* name_line = part("name_line", popover);
  ASSERT_NE(name_line, nullptr);
  EXPECT_EQ(read(name_line, "text").toString(), QStringLiteral("Point at a color to see its name"));
  EXPECT_FALSE(read(name_line, "truncated").toBool());
  EXPECT_GT(read(name_line, "lineCount").toInt(), 1);
  // Half a unit is allowed for rounding between the item's height and that of its text.
  EXPECT_GE(name_line->height() + 0.5, read(name_line, "contentHeight").toDouble());
  EXPECT_EQ(popover->height(), rect(name_line, popover).bottom() + 12);
  // Taken while the wrapped hint is showing. The one-line name must leave it unchanged, or the
  // cells would move under the pointer.
  const double height = popover->height();
  hover(rect(part("grey_strip", popover)).topLeft() + QPointF(10, 10));
  EXPECT_NE(read(name_line, "text").toString(), QStringLiteral("Point at a color to see its name"));
  EXPECT_EQ(read(name_line, "lineCount").toInt(), 1);
  EXPECT_EQ(popover->height(), height);
}

TEST_F(ColorTools,
       the_popover_for_text_has_no_button_and_without_recent_colours_ends_below_the_lights) {
  QQuickItem* popover = open_popover(2);
  ASSERT_NE(popover, nullptr);
  // Ten cells of 20 with nine gaps of 3 make 227, and 12 on each side makes 251.
  EXPECT_EQ(popover->width(), 251);
  // For text the button remains as an item of height 0, and the heading moves up to the top margin
  // of 12; with a button it stands at 46.
  EXPECT_EQ(part("no_color_button", popover)->height(), 0);
  EXPECT_EQ(rect(part("theme_heading", popover), popover).topLeft(), QPointF(12, 12));
  const double heading = text_width(QStringLiteral("Theme colors"), 11, 600);
  EXPECT_GE(part("theme_heading", popover)->implicitWidth(), heading - 1);
  QQuickItem* lights = part("traffic_strip", popover);
  QQuickItem* name_line = part("name_line", popover);
  EXPECT_EQ(rect(name_line).y(), rect(lights).bottom() + 6);
  EXPECT_EQ(popover->height(), rect(name_line, popover).bottom() + 12);
  EXPECT_EQ(read(name_line, "text").toString(), QStringLiteral("Point at a color to see its name"));
  // The resting hint is a lighter grey than a colour's name, which is drawn in #242424.
  EXPECT_EQ(read(name_line, "color").value<QColor>(), QColor(0x76, 0x76, 0x76));
}

TEST_F(ColorTools, the_no_colour_button_names_its_target_and_stays_227_by_28) {
  for (int target : {0, 1}) {
    QQuickItem* popover = open_popover(target);
    QQuickItem* button = part("no_color_button", popover);
    EXPECT_EQ(rect(button, popover), QRectF(12, 12, 227, 28)) << target;
    QQuickItem* label = part("no_color_label", popover);
    const QString text = target == 0 ? QStringLiteral("No fill") : QStringLiteral("No outline");
    EXPECT_EQ(read(label, "text").toString(), text);
    EXPECT_NEAR(rect(label, button).center().x(), 227.0 / 2, 0.01) << target;
    EXPECT_EQ(rect(part("theme_heading", popover), popover).y(), 12 + 28 + 6);
    // The click both applies kind 0 and closes the popover, so the next round opens it again for
    // the other target.
    click(button);
    ASSERT_FALSE(applied.empty());
    EXPECT_EQ(applied.back().first, target);
    EXPECT_EQ(applied.back().second.kind, 0);
    EXPECT_FALSE(globals().color_popover_state()->open());
  }
}

TEST_F(ColorTools, the_popover_keeps_4_inside_the_right_edge_and_opens_above_near_the_bottom) {
  struct Case {
    int window_width;
    float anchor_x;
    double x;
  };
  // The popover is 251 wide and keeps 4 free at the right, so at 400 it starts no further than 400
  // - 255 = 145, whereas an anchor of 20 is used as it is. At 250 that limit would be -5; x stops
  // at 4, and the right-edge check then holds the width to 242.
  for (const Case& c : {Case{400, 390, 400 - 255}, Case{400, 20, 20}, Case{250, 100, 4}}) {
    resize(c.window_width, 800);
    QQuickItem* popover = open_popover(0, c.anchor_x);
    EXPECT_EQ(popover->x(), c.x) << c.window_width << " " << c.anchor_x;
    EXPECT_LE(rect(popover).right(), c.window_width - 4);
    globals().color_popover_state()->set_open(false);
    frame();
  }
  resize(400, 800);
  QQuickItem* popover = open_popover(0, 20, 700);
  // With the anchor at 700 of 800 there is no room below, so the popover ends 2 above the anchor.
  EXPECT_EQ(popover->y(), 700 - popover->height() - 2);
}

TEST_F(ColorTools, popover_choices_name_their_colour_and_close) {
  set_recent({QColor(0x0F, 0x6B, 0x66), QColor(0x11, 0x22, 0x33)});
  QQuickItem* popover = open_popover(1);
  QQuickItem* recent_strip = part("recent_strip", popover);
  ASSERT_NE(recent_strip, nullptr);
  EXPECT_EQ(rect(part("recent_heading", popover)).y(),
            rect(part("traffic_strip", popover)).bottom() + 6);
  // Cells in the strips stand 23 apart, 20 and a gap of 3, so 3 * 23 + 10 is the middle of the
  // fourth grey.
  hover(rect(part("grey_strip", popover)).topLeft() + QPointF(3 * 23 + 10, 10));
  EXPECT_EQ(read(part("name_line", popover), "text").toString(), QStringLiteral("Grey 50%"));
  EXPECT_EQ(read(part("name_line", popover), "color").value<QColor>(), QColor(0x24, 0x24, 0x24));
  // The cells of the strips show no hint bubble.
  EXPECT_FALSE(globals().hint_state()->shown());
  // The second recent colour is used, because a strip that handed over the first for every cell
  // would pass with the first.
  hover(rect(recent_strip).topLeft() + QPointF(23 + 10, 10));
  EXPECT_EQ(read(part("name_line", popover), "text").toString(), QStringLiteral("Recent color"));
  click(rect(recent_strip).topLeft() + QPointF(23 + 10, 10));
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0], std::make_pair(1, rgb_choice(QColor(0x11, 0x22, 0x33))));
  EXPECT_FALSE(globals().color_popover_state()->open());

  // Black from the grey strip for the fill; a theme cell with its column and shade row.
  tools().set_theme_colors(QList<QColor>(60, QColor(0x33, 0x66, 0x99)));
  popover = open_popover(0);
  click(rect(part("grey_strip", popover)).topLeft() + QPointF(10, 10));
  popover = open_popover(0);
  // Column 4, row 2. The 3 is the extra space under the first row, giving y = 2 * 23 + 3 + 10 =
  // 59. Columns are reported from 1 and shade rows from 0, hence theme 5 and shade 2.
  click(rect(part("palette_grid", popover)).topLeft() + QPointF(4 * 23 + 10, 2 * 23 + 3 + 10));
  ASSERT_EQ(applied.size(), 3u);
  EXPECT_EQ(applied[1], std::make_pair(0, rgb_choice(QColor(0, 0, 0))));
  EXPECT_EQ(
      applied[2],
      std::make_pair(0, ColorChoice{.kind = 1, .color = QColor(0, 0, 0), .shade = 2, .theme = 5}));
}

// ---- the palette grid and its cells ----

class PaletteGridTest : public WindowFixture {
 protected:
  // Builds a grid without a popover. shown_at_click starts true and takes the hint's state at the
  // moment of a click, names covers just the first cell, and the second control is there to own a
  // tip that the grid must hide.
  void SetUp() override {
    WindowFixture::SetUp();
    surface.window = pane_ui::UiWindow::create_from_markup(R"(
import QtQuick
import Corvella.Pane
Item {
    property bool shown_at_click: true
    PaletteGrid {
        objectName: "grid"
        onCell_clicked: parent.shown_at_click = HintState.shown
        x: 10
        y: 10
        width: 227
        height: 138
        colors: { const list = []; for (let i = 0; i < 60; ++i) list.push("#336699"); return list; }
        names: ["first"]
    }
    IconButton {
        objectName: "other"
        x: 300
        y: 10
        tool_tip: "Another control"
    }
}
)");
    ASSERT_NE(surface.window, nullptr);
    resize(400, 300);
  }
  QQuickItem* grid() { return part("grid"); }
  // Counts the grid's children but skips the selection ring, which is a sibling of the cells and
  // would shift the index. Returns null past the last cell.
  QQuickItem* cell(int index) {
    int seen = 0;
    for (QQuickItem* child : grid()->childItems()) {
      if (child->objectName() == QStringLiteral("selection_ring")) continue;
      if (seen++ == index) return child;
    }
    return nullptr;
  }
};

TEST_F(PaletteGridTest, cells_stand_ten_to_a_row_with_3_more_under_the_first) {
  struct Case {
    int index;
    QPointF at;
  };
  // Cell 59 is column 9, row 5: x = 9 * 23 = 207 and y = 5 * 23 + 3 = 118. Its bottom at 138 is
  // the height given to the grid.
  for (const Case& c :
       {Case{0, {0, 0}}, Case{9, {207, 0}}, Case{10, {0, 26}}, Case{59, {207, 118}}})
    EXPECT_EQ(rect(cell(c.index), grid()).topLeft(), c.at) << c.index;
  // The grid is known here as a plain QQuickItem, so its signal is named by a string. A changed
  // signature would show up when the test runs, not when it compiles.
  QSignalSpy clicked(grid(), SIGNAL(cell_clicked(int, int)));
  click(cell(59));
  ASSERT_EQ(clicked.count(), 1);
  // The click reports the column counted from 1 and the row counted from 0, the same numbers a
  // theme ColorChoice uses.
  EXPECT_EQ(clicked.at(0).at(0).toInt(), 10);
  EXPECT_EQ(clicked.at(0).at(1).toInt(), 5);
}

TEST_F(PaletteGridTest, the_ring_follows_the_index_unclamped) {
  write(grid(), "selected_index", 0);
  frame();
  // The ring is the first child of the named item; value(0) gives null when there is none, where
  // at(0) would be out of range.
  QQuickItem* ring = part("selection_ring", grid())->childItems().value(0);
  ASSERT_NE(ring, nullptr);
  // It reaches 2 beyond the 20 by 20 cell on every side, which makes 24.
  EXPECT_EQ(rect(ring, grid()), QRectF(-2, -2, 24, 24));
  EXPECT_EQ(read(ring, "radius").toDouble(), 4);
  EXPECT_EQ(read(ring, "border.width").toDouble(), 1.5);
  write(grid(), "selected_index", 75);
  frame();
  ring = part("selection_ring", grid())->childItems().value(0);
  // Index 75 would be column 5, row 7, which the grid of 60 lacks. The ring goes to (113, 162) by
  // the same arithmetic as a real cell, below the grid's end at 138.
  EXPECT_EQ(rect(ring, grid()).topLeft(), QPointF(5 * 23 - 2, 7 * 23 + 3 - 2));
  EXPECT_GT(rect(ring, grid()).bottom(), 138);
}

TEST_F(PaletteGridTest, a_cell_without_tips_reports_both_hover_changes_and_hides_another_tip) {
  QQuickItem* other = part("other");
  hover(centre(other));
  // Time has to pass before the other control's tip appears. Without it showing, the later check
  // that it is hidden would prove nothing.
  advance(1000);
  ASSERT_TRUE(globals().hint_state()->shown());
  QSignalSpy changes(cell(0), SIGNAL(hover_changed(bool)));
  QSignalSpy hovered(grid(), SIGNAL(hovered(QString)));
  hover(centre(cell(0)));
  EXPECT_FALSE(globals().hint_state()->shown());
  EXPECT_EQ(read(cell(0), "border.width").toDouble(), 2);
  EXPECT_EQ(read(cell(0), "border.color").value<QColor>(), QColor(0x24, 0x24, 0x24));
  hover(QPointF(380, 280));
  // Entering and leaving the cell give one change each, true and then false. The grid's own
  // hovered signal comes just once, on entering, with the colour's name.
  ASSERT_EQ(changes.count(), 2);
  EXPECT_TRUE(changes.at(0).at(0).toBool());
  EXPECT_FALSE(changes.at(1).at(0).toBool());
  ASSERT_EQ(hovered.count(), 1);
  EXPECT_EQ(hovered.at(0).at(0).toString(), QStringLiteral("first"));
  EXPECT_EQ(read(cell(0), "border.color").value<QColor>(), QColor(0xE0, 0xE0, 0xE0));
}

TEST_F(PaletteGridTest, a_cell_with_tips_shows_its_tip_and_a_click_hides_it_first) {
  write(grid(), "tooltips_on", true);
  frame();
  hover(centre(cell(0)));
  // The cell's tip is there straight after the hover, with no advance as in the test above.
  EXPECT_TRUE(globals().hint_state()->shown());
  EXPECT_EQ(globals().hint_state()->text(), QStringLiteral("first"));
  EXPECT_EQ(globals().hint_state()->anchor_x(), 10);
  click(cell(0));
  pane_ui::HintState* hint = globals().hint_state();
  EXPECT_FALSE(hint->shown());
  // The markup starts this property as true, so false proves two things: the click handler ran,
  // and the tip was already hidden when it did.
  EXPECT_FALSE(read(root(), "shown_at_click").toBool());
}

// ---- picking and the colour action row ----

class PickingTest : public ColorTools {
 protected:
  // Keeps the recording handlers of ColorTools and goes to the format tab, where the picking and
  // action rows are looked up.
  void SetUp() override {
    ColorTools::SetUp();
    click(part("tab_format"));
    frame();
  }
  QQuickItem* picking_row() { return part("picking_row"); }
  QQuickItem* action_row() { return part("color_action_row"); }
};

TEST_F(PickingTest, the_rows_follow_picking_and_picked) {
  ASSERT_NE(picking_row(), nullptr);
  EXPECT_FALSE(picking_row()->isVisible());
  EXPECT_FALSE(action_row()->isVisible());

  tools().set_picked_color(QColor(0x12, 0x34, 0x56));
  tools().set_picking(true);
  frame();
  EXPECT_TRUE(picking_row()->isVisible());
  EXPECT_FALSE(action_row()->isVisible());
  EXPECT_GE(picking_row()->width(), 220);
  // While picking, the swatch shows picked_color; once a colour is picked it shows strip_color,
  // which is why the test gives the two different values.
  EXPECT_EQ(read(part("picked_swatch", picking_row()), "color").value<QColor>(),
            QColor(0x12, 0x34, 0x56));
  QQuickItem* hint = part("picking_hint", picking_row())->childItems().value(0);
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(read(hint, "text").toString(),
            QStringLiteral("Click anywhere in PowerPoint to pick a color. Esc cancels."));
  // During picking the hint takes the place of the code field, which does not exist yet and so
  // cannot be typed into.
  EXPECT_EQ(part("code_input", picking_row()), nullptr);

  tools().set_strip_color(QColor(0, 0, 0));
  tools().set_picking(false);
  tools().set_picked(true);
  frame();
  EXPECT_TRUE(picking_row()->isVisible());
  EXPECT_TRUE(action_row()->isVisible());
  EXPECT_EQ(read(part("picked_swatch", picking_row()), "color").value<QColor>(), QColor(0, 0, 0));
  QQuickItem* code = part("code_input", picking_row());
  ASSERT_NE(code, nullptr);
  // Black checks the padding as well: all six zeros must be there.
  EXPECT_EQ(read(code, "text").toString(), QStringLiteral("#000000"));
  EXPECT_EQ(rect(part("color_code", picking_row()), picking_row()), QRectF(34, 4, 72, 26));
  EXPECT_EQ(read(part("caption", part("group_color")), "text").toString(), QString());

  // Picked is still true here, so the caption has to follow picking alone.
  tools().set_picking(true);
  frame();
  EXPECT_EQ(read(part("caption", part("group_color")), "text").toString(),
            QStringLiteral("Picking a color…"));
}

TEST_F(PickingTest, enter_in_the_code_field_hands_its_whole_text_to_the_parser) {
  std::vector<QString> parsed;
  tools().parse_color_text.set_handler([&](QString text) { parsed.push_back(text); });
  tools().set_strip_color(QColor(0x0F, 0x6B, 0x66));
  tools().set_picked(true);
  frame();
  QQuickItem* code = part("code_input", picking_row());
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(read(code, "text").toString(), QStringLiteral("#0F6B66"));
  // The click puts the focus in the field, so the Enter sent below goes there.
  click(code);
  write(code, "text", QStringLiteral(" ##0f6b66 "));
  key(QStringLiteral("\n"));
  // The doubled # and the spaces arrive exactly as typed; tidying the text is left to the parser.
  EXPECT_EQ(parsed, (std::vector<QString>{QStringLiteral(" ##0f6b66 ")}));
  QQuickItem* box = part("code_box", picking_row());
  EXPECT_FALSE(read(box, "refused").toBool());

  // A code that is no colour is refused where it was typed: framed red, the colour unchanged.
  parsed.clear();
  // Five digits, seven digits, a letter that is no hex digit, a lone # and nothing at all. The
  // handler must not be called for any of them.
  for (const char* invalid : {"#12345", "#1234567", "12345g", "#", ""}) {
    SCOPED_TRACE(invalid);
    write(code, "text", QString::fromLatin1(invalid));
    key(QStringLiteral("\n"));
    EXPECT_TRUE(read(box, "refused").toBool());
    EXPECT_EQ(read(box, "border.color").value<QColor>(), QColor("#C50F1F"));
  }
  EXPECT_TRUE(parsed.empty());
  // After the first refusal the flag is already true, so the flag alone could not show that the
  // later codes were refused. The counter must reach one for each of the five.
  EXPECT_EQ(read(box, "refusals").toInt(), 5);
  EXPECT_EQ(tools().strip_color(), QColor(0x0F, 0x6B, 0x66));
  // Typing again takes the red frame away.
  window().typed_char('a');
  frame();
  EXPECT_FALSE(read(box, "refused").toBool());
}

TEST_F(PickingTest, the_action_row_applies_the_picked_colour_remembers_it_and_closes) {
  std::vector<QColor> remembered;
  tools().remember_color.set_handler([&](QColor color) { remembered.push_back(color); });
  tools().set_strip_color(QColor(0x00, 0x0A, 0xFF));
  tools().set_picked(true);
  frame();
  // The first three stand in the order of the targets 0, 1 and 2, so the loops below use the index
  // as the target as well. Buttons are placed every 34.
  const char* buttons[] = {"fill_with_color", "outline_in_color", "color_the_text", "add_to_recent",
                           "close_picked"};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(rect(part(buttons[i], action_row()), action_row()).x(), i * 34) << buttons[i];
  // Nothing selected: the three colour buttons refuse.
  click(part("fill_with_color", action_row()));
  EXPECT_TRUE(applied.empty());

  pane().set_selected_count(1);
  frame();
  // One selected item is enough to enable the three colour buttons, and each must apply the picked
  // colour to its own target.
  for (int i = 0; i < 3; ++i)
    click(part(buttons[i], action_row()));
  ASSERT_EQ(applied.size(), 3u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(applied[i], std::make_pair(i, rgb_choice(QColor(0x00, 0x0A, 0xFF)))) << i;
  pane().set_selection_has_chart(true);
  frame();
  click(part("color_the_text", action_row()));
  // A chart in the selection makes the text button refuse, so the count stays at the 3 from
  // before.
  EXPECT_EQ(applied.size(), 3u);

  click(part("add_to_recent", action_row()));
  // Adding to the recent colours goes through its own handler, once, and leaves applied alone.
  EXPECT_EQ(remembered, (std::vector<QColor>{QColor(0x00, 0x0A, 0xFF)}));
  click(part("close_picked", action_row()));
  // Closing clears picked. Picking is false as well, so neither condition for the picking row
  // remains and both rows disappear.
  EXPECT_FALSE(tools().picked());
  EXPECT_FALSE(action_row()->isVisible());
  EXPECT_FALSE(picking_row()->isVisible());
}

}  // namespace
}  // namespace window_test
