// Tables with their cells and borders, placeholders, native chart axes and theme colour schemes.
#include "fixture.h"

namespace hostsim::testing {
namespace {

using oleauto::ComPtr;
using oleauto::Variant;

using Parts = DeckTest;

ShapeSpec table_spec(std::int32_t rows, std::int32_t columns) {
  ShapeSpec spec;
  spec.type = mso::Table;
  spec.rows = rows;
  spec.columns = columns;
  spec.width = 300;
  spec.height = 60;
  return spec;
}

TEST_F(Parts, tables_answer_cells_row_by_row_with_fills_text_and_borders) {
  Shape& table = host.add_shape(*slide1, table_spec(2, 3));
  auto t = shape(table);
  EXPECT_EQ(get(t.get(), u"HasTable").result->lVal, mso::True);
  EXPECT_EQ(get(shape(*box1).get(), u"HasTable").result->lVal, mso::False);
  EXPECT_EQ(get(shape(*box1).get(), u"Table").code(), E_INVALID_REQUEST);
  auto grid = walk(t.get(), {u"Table"});
  EXPECT_EQ(get(walk(grid.get(), {u"Rows"}).get(), u"Count").result->lVal, 2);
  EXPECT_EQ(get(walk(grid.get(), {u"Columns"}).get(), u"Count").result->lVal, 3);
  EXPECT_EQ(call(grid.get(), u"Cell", {Variant::i4(3), Variant::i4(1)}).code(), E_INVALID_REQUEST);

  auto cell = call(grid.get(), u"Cell", {Variant::i4(2), Variant::i4(3)}).object();
  auto cell_shape = walk(cell.get(), {u"Shape"});
  ASSERT_EQ(put(walk(cell_shape.get(), {u"Fill", u"ForeColor"}).get(), u"RGB", Variant::i4(255)).hr,
            S_OK);
  ASSERT_EQ(
      put(walk(cell_shape.get(), {u"TextFrame2", u"TextRange"}).get(), u"Text", Variant::text("x"))
          .hr,
      S_OK);
  auto right =
      get(walk(cell.get(), {u"Borders"}).get(), u"Item", {Variant::i4(pp::BorderRight)}).object();
  EXPECT_EQ(get(right.get(), u"Visible").result->lVal, mso::False);
  ASSERT_EQ(put(right.get(), u"Visible", Variant::i4(-1)).hr, S_OK);
  ASSERT_EQ(put(walk(right.get(), {u"ForeColor"}).get(), u"ObjectThemeColor", Variant::i4(6)).hr,
            S_OK);
  EXPECT_EQ(host.journal().writes().back()->path,
            "Slide(256).Shape(4).Table.Cell(2,3).Borders(4).ForeColor");

  const Shape& c23 = *table.cell(2, 3);
  EXPECT_EQ(c23.fill.fore.rgb, 255);
  EXPECT_EQ(c23.text_frame.text, "x");
  EXPECT_TRUE(c23.borders[3].visible);
  EXPECT_EQ(c23.borders[3].fore.object_theme_color, 6);
  EXPECT_EQ(table.cell(1, 1)->fill.fore.object_theme_color, 5);

  // A copy has cells of its own; deleting the table ends its cells.
  auto copy = get(call(t.get(), u"Duplicate").object().get(), u"Item", {Variant::i4(1)}).object();
  auto copied_cell =
      walk(call(walk(copy.get(), {u"Table"}).get(), u"Cell", {Variant::i4(2), Variant::i4(3)})
               .object()
               .get(),
           {u"Shape"});
  ASSERT_EQ(put(walk(copied_cell.get(), {u"TextFrame2", u"TextRange"}).get(), u"Text",
                Variant::text("copy"))
                .hr,
            S_OK);
  EXPECT_EQ(c23.text_frame.text, "x");
  ASSERT_EQ(call(t.get(), u"Delete").hr, S_OK);
  EXPECT_EQ(get(cell_shape.get(), u"Fill").code(), E_OBJECT_DELETED);
}

TEST_F(Parts, placeholders_and_chart_axes) {
  ShapeSpec title;
  title.placeholder_type = pp::PlaceholderTitle;
  Shape& placeholder = host.add_shape(*slide1, title);
  auto p = shape(placeholder);
  EXPECT_EQ(get(p.get(), u"Type").result->lVal, mso::Placeholder);
  auto format = walk(p.get(), {u"PlaceholderFormat"});
  EXPECT_EQ(get(format.get(), u"Type").result->lVal, pp::PlaceholderTitle);
  EXPECT_EQ(get(format.get(), u"ContainedType").result->lVal, mso::AutoShape);
  EXPECT_EQ(get(p.get(), u"HasTextFrame").result->lVal, mso::True);
  EXPECT_EQ(get(shape(*box1).get(), u"PlaceholderFormat").code(), E_INVALID_REQUEST);

  ShapeSpec chart_spec;
  chart_spec.type = mso::Chart;
  Shape& chart = host.add_shape(*slide1, chart_spec);
  auto c = walk(shape(chart).get(), {u"Chart"});
  auto has_axis = get(c.get(), u"HasAxis", {Variant::i4(xl::Value), Variant::i4(xl::Primary)});
  EXPECT_EQ(has_axis.result->vt, VT_BOOL);
  EXPECT_EQ(has_axis.result->boolVal, VARIANT_TRUE);
  auto axis = call(c.get(), u"Axes", {Variant::i4(xl::Value), Variant::i4(xl::Primary)}).object();
  ASSERT_EQ(put(axis.get(), u"TickLabelPosition", Variant::i4(xl::TickLabelPositionNone)).hr, S_OK);
  EXPECT_EQ(chart.chart.value_tick_labels, xl::TickLabelPositionNone);
  chart.chart.has_value_axis = false;
  EXPECT_EQ(call(c.get(), u"Axes", {Variant::i4(xl::Value), Variant::i4(xl::Primary)}).code(),
            E_INVALID_REQUEST);
  EXPECT_EQ(get(shape(*box1).get(), u"Chart").code(), E_INVALID_REQUEST);
}

TEST_F(Parts, slides_answer_their_own_scheme_and_the_master_its_own) {
  ThemeColors own = office_theme_colors();
  own[4] = rgb(1, 2, 3);
  slide1->theme_colors = own;
  auto scheme = walk(app.get(), {u"ActiveWindow", u"View", u"Slide", u"ThemeColorScheme"});
  auto accent1 = call(scheme.get(), u"Colors", {Variant::i4(5)}).object();
  EXPECT_EQ(get(accent1.get(), u"RGB").result->lVal, rgb(1, 2, 3));
  auto master =
      walk(app.get(), {u"ActivePresentation", u"SlideMaster", u"Theme", u"ThemeColorScheme"});
  auto master_accent = call(master.get(), u"Colors", {Variant::i4(5)}).object();
  EXPECT_EQ(get(master_accent.get(), u"RGB").result->lVal, rgb(0x44, 0x72, 0xC4));
  // Shapes on the slide show its own colours.
  box1->fill.fore = ColorFormat{0, 5, 0, mso::ColorTypeScheme};
  EXPECT_EQ(get(walk(shape(*box1).get(), {u"Fill", u"ForeColor"}).get(), u"RGB").result->lVal,
            rgb(1, 2, 3));
}

}  // namespace
}  // namespace hostsim::testing
