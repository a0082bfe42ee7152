// Drawing a two-level menu: visible rows, row records, typed text, thumbs, the submenu offset
// and the icons by id.
#include <gtest/gtest.h>

#include "desktop/desktop.h"
#include "menu_items.h"
#include "pane_ui/cascade.h"
#include "pane_ui/pane_platform.h"

namespace chart_menu_tests {
namespace {

using pane_ui::ChartMenuModel;
using pane_ui::ScrollThumb;

// Checks what is drawn from a menu model: which rows of a list are shown, how large its scroll
// thumb is, where an open submenu sits and what each row carries. A test builds a model from
// helper items, sets its scroll, highlight or typed fields by hand or opens a submenu with
// activate_row, and then reads the drawing functions. A model from new_chart_menu_model limits its
// main list to fourteen rows, while one from fresh_chart_menu_model shows the whole list. The
// drop-down view is filled by a separate draw call, so it has to be drawn again after a change to
// the model. The icon tests at the end need a simulated desktop.
TEST(CascadeRows, a_limited_list_shows_fourteen_rows_with_a_thumb) {
  struct Case {
    std::size_t count;
    std::size_t scroll;
    std::size_t shown;
    ScrollThumb thumb;
  };
  // Fourteen rows just fit, so the thumb fills its track. With fifteen rows scrolled by 1 it
  // starts at 1/15 and is 14/15 long, which ends exactly at the bottom.
  for (const Case& c : {Case{14, 0, 14, {0, 1}}, Case{15, 1, 14, {1.0 / 15, 14.0 / 15}}}) {
    SCOPED_TRACE(c.count);
    ChartMenuModel model = pane_ui::new_chart_menu_model(plain_rows(c.count));
    model.scroll = c.scroll;
    const auto rows = pane_ui::cascade_rows(model, 0);
    ASSERT_EQ(rows.size(), c.shown);
    EXPECT_EQ(rows.front().label, QString::fromStdString("Row " + std::to_string(c.scroll)));
    EXPECT_EQ(pane_ui::scroll_thumb(c.count, pane_ui::visible_main_rows(model), model.scroll),
              c.thumb);
  }
}

TEST(CascadeRows, a_swatch_grid_is_drawn_whole_whatever_its_scroll) {
  ChartMenuModel model =
      pane_ui::fresh_chart_menu_model({with_children(row("Fill"), swatches(30))});
  pane_ui::activate_row(model, 0);
  // A scroll of 7 would hide the first swatches of a plain list; for a grid it must be ignored in
  // both the rows and the metrics.
  model.sub_scroll = 7;
  model.sub_highlight = 20;
  const pane_ui::SubmenuPart part = pane_ui::submenu_rows(model);
  EXPECT_EQ(part.rows.size(), 30u);
  EXPECT_TRUE(part.swatch_grid);
  EXPECT_EQ(part.title, "Fill");
  EXPECT_TRUE(part.rows[0].has_swatch);
  const pane_ui::SubmenuScroll metrics = pane_ui::submenu_scroll_metrics(model);
  EXPECT_EQ(metrics.thumb, (ScrollThumb{0, 1}));
  // The highlight is counted from the first drawn row. Since the grid starts at swatch 0 it stays
  // 20; taking off the scroll of 7 would give 13 and mark the wrong swatch.
  EXPECT_EQ(metrics.relative_highlight, 20);
}

TEST(ToolbarDropdown, its_view_holds_the_visible_rows_thumbs_and_the_open_submenu) {
  std::vector<chart::ChartMenuItem> items = plain_rows(20);
  items[5] = separated(with_children(row("Colors"), swatches(30)));
  items[7] = with_children(row("Kinds"), plain_rows(16));
  ChartMenuModel model = pane_ui::new_chart_menu_model(std::move(items));
  // From scroll 3 the view shows items 3 to 16, so item 5 becomes shown row 2 and item 7 shown row
  // 4.
  model.scroll = 3;
  pane_ui::ToolbarDropdownView view;
  pane_ui::draw_toolbar_dropdown(view, model);
  ASSERT_EQ(view.popup_rows.size(), 14u);
  EXPECT_EQ(view.popup_rows.front().label, "Row 3");
  EXPECT_FALSE(view.popup_swatch_grid);
  EXPECT_DOUBLE_EQ(view.popup_thumb_start, 3.0 / 20);
  EXPECT_DOUBLE_EQ(view.popup_thumb_size, 14.0 / 20);
  // With no submenu open the view uses -1 for the row, because 0 would mean the first shown row.
  EXPECT_EQ(view.popup_open_row, -1);
  EXPECT_TRUE(view.popup_sub_rows.empty());
  EXPECT_EQ(view.popup_sub_title, "");
  EXPECT_EQ(view.popup_sub_offset, 0);

  pane_ui::activate_row(model, 7);  // four rows and one separator above it among the shown
  model.sub_scroll = 2;
  // activate_row and the scroll change only the model, so the view keeps its old contents until
  // this call.
  pane_ui::draw_toolbar_dropdown(view, model);
  EXPECT_EQ(view.popup_open_row, 4);
  EXPECT_EQ(view.popup_sub_title, "Kinds");
  ASSERT_EQ(view.popup_sub_rows.size(), 14u);
  EXPECT_EQ(view.popup_sub_rows.front().label, "Row 2");
  EXPECT_FALSE(view.popup_sub_swatch_grid);
  EXPECT_DOUBLE_EQ(view.popup_sub_thumb_start, 2.0 / 16);
  EXPECT_DOUBLE_EQ(view.popup_sub_thumb_size, 14.0 / 16);
  // Rows are 30 high and a separator adds 9. Items 3 to 6 lie above item 7 and item 5 brings a
  // separator: 4 * 30 + 9 = 129.
  EXPECT_EQ(view.popup_sub_offset, 30 * 4 + 9);

  pane_ui::activate_row(model, 5);  // the colour grid: drawn whole
  // The submenu scroll of 2 set above has no effect on the grid. Only items 3 and 4 lie above item
  // 5, which gives 60, and 9 more for the separator.
  pane_ui::draw_toolbar_dropdown(view, model);
  EXPECT_TRUE(view.popup_sub_swatch_grid);
  EXPECT_EQ(view.popup_sub_rows.size(), 30u);
  EXPECT_DOUBLE_EQ(view.popup_sub_thumb_size, 1);
  EXPECT_EQ(view.popup_sub_offset,
            30 * 2 + 9);  // its own separator counts: it is shown after row 3
}

TEST(CascadeRows, the_offset_counts_rows_and_separators_above_the_open_row) {
  ChartMenuModel model = pane_ui::fresh_chart_menu_model(
      {row("A"), separated(row("B")), with_children(row("C"), plain_rows(3)), separated(row("D"))});
  // With nothing open the offset is 0, the same as for an open first row without a separator.
  EXPECT_EQ(pane_ui::submenu_row_offset(model), 0);
  pane_ui::activate_row(model, 2);
  // A and B are above C, and B has a separator: 2 * 30 + 9 = 69. The separator of D lies below C
  // and does not count.
  EXPECT_EQ(pane_ui::submenu_row_offset(model), 69);
  EXPECT_EQ(pane_ui::visible_open_row(model), 2);
  model.open_submenu = 9;  // outside the list: no rows, no title, a full thumb
  const pane_ui::SubmenuPart part = pane_ui::submenu_rows(model);
  EXPECT_TRUE(part.rows.empty());
  EXPECT_TRUE(part.title.isEmpty());
  EXPECT_EQ(pane_ui::submenu_scroll_metrics(model).thumb, (ScrollThumb{0, 1}));
  model.highlight = 9;
  // The list has four rows, so highlight 9 is on none of them and must not reach the drawing as an
  // index.
  EXPECT_EQ(pane_ui::visible_highlight(model), -1);
}

TEST(CascadeRows, typed_text_shows_only_on_its_visible_row_in_its_list) {
  ChartMenuModel model = pane_ui::new_chart_menu_model(plain_rows(20));
  model.items[15] = title_row("Title", "Sales");
  model.items[0] = with_children(row("Sub"), {title_row("Inner", "x")});
  model.typed = "Revenue";
  model.typed_row = 15;
  model.typed_invalid = true;
  EXPECT_FALSE(pane_ui::cascade_rows(model, 0).back().value_active);  // row 15 is not shown
  model.scroll = 6;
  const auto rows = pane_ui::cascade_rows(model, 0);
  // Item 15 is shown at 15 - 6 = 9. The typed row is kept as an index into the whole list, so the
  // scroll has to be taken off to find it.
  EXPECT_TRUE(rows[9].value_active);
  EXPECT_EQ(rows[9].value_text, "Revenue");
  EXPECT_TRUE(rows[9].value_error);
  EXPECT_TRUE(rows[9].editable);
  pane_ui::activate_row(model, 0);
  model.typed = "Revenue";
  // Set after the row is activated, so the check does not depend on what activation does to typed
  // text.
  model.typed_row = 0;
  // Index 0 fits the first submenu row too, so comparing the index alone would show the text in
  // both lists.
  EXPECT_FALSE(pane_ui::cascade_rows(model, 1)[0].value_active);  // typed in the main list
}

TEST(CascadeRow, an_item_becomes_the_menu_list_record) {
  ChartMenuItem item = size_row("Font size", "12");
  // Six colours go in but the record takes five: entry 4 is the fifth colour and the sixth is
  // dropped.
  item.swatch_strip = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
  item.text4 = "Georgia";
  item.checked = true;
  item.separator_before = true;
  item.icon = "font-size";
  item.swatch = corvella::core::Rgb{9, 9, 9};
  const pane_ui::MenuEntry entry = pane_ui::cascade_row(item);
  EXPECT_EQ(entry.label, "Font size");
  EXPECT_EQ(entry.value_text, "12");
  EXPECT_EQ(entry.unit, "pt");
  EXPECT_EQ(entry.font_family, "Georgia");
  EXPECT_EQ(entry.palette_count, 5);
  EXPECT_EQ(entry.palette[4], QColor(2, 2, 2));
  EXPECT_TRUE(entry.current && entry.separator_before && entry.has_value && entry.has_stepper);
  EXPECT_TRUE(entry.has_icon);
  EXPECT_FALSE(entry.has_swatch);  // an icon wins over the swatch
  EXPECT_FALSE(entry.editable);
  EXPECT_FALSE(entry.has_arrow);
}

// The desktop is installed before the platform that is set up on top of it. It is held by pointer,
// so TearDown takes it out again before the member is destroyed.
class ChartIcons : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop::install(&desk);
    pane_ui::install_pane_platform();
  }
  void TearDown() override { desktop::install(nullptr); }
  desktop::SimDesktop desk;
};

TEST_F(ChartIcons, named_and_kind_icons_draw_and_unknown_ones_stay_empty) {
  for (const char* id : {"font", "chart-colors", "annotate-series-cagr", "waterfall", "bubble"}) {
    SCOPED_TRACE(id);
    const QImage image = pane_ui::icon_image(id);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(20, 20));
  }
  EXPECT_TRUE(pane_ui::icon_image("").isNull());
  EXPECT_TRUE(pane_ui::icon_image("no-such-icon").isNull());
  EXPECT_TRUE(pane_ui::icon_image("no-such-icon").isNull());  // cached empty
  EXPECT_EQ(pane_ui::icon_source("font"), "image://icon/font");
  // The id must match as a whole: "font" has a drawing, but the same name with a path in front
  // finds none.
  EXPECT_FALSE(pane_ui::chart_icon_svg("../font"));
}

}  // namespace
}  // namespace chart_menu_tests
