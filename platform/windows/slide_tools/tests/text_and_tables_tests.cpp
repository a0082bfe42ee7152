// The shared readers over the simulator: table cells, text runs, colour targets, placeholders,
// object paths, character ranges and the value axis test.
#include "fixture.h"
#include "slide_tools/text_and_tables.h"

namespace corvella::windows {
namespace {

class TextAndTablesTest : public testing::SlideToolsTest {
 protected:
  hostsim::Shape& table(std::int32_t rows, std::int32_t columns) {
    hostsim::ShapeSpec spec;
    spec.type = hostsim::mso::Table;
    spec.rows = rows;
    spec.columns = columns;
    return add(0, 0, 300, 100, spec);
  }
  ComPtr<IDispatch> object(hostsim::Shape& shape) { return host.dispatch_for(shape); }
  static std::vector<std::string> names(const Shapes& shapes) {
    std::vector<std::string> out;
    for (const ComPtr<IDispatch>& s : shapes)
      out.push_back(dispatch_get_string(s.get(), "Name").value_or("?"));
    return out;
  }
};

TEST_F(TextAndTablesTest, cells_come_row_by_row_and_a_shape_without_a_table_has_none) {
  hostsim::Shape& rect = add(0, 0, 10, 10);
  DispatchResult<TableCells> none = table_cells(object(rect).get());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  DispatchResult<Shapes> itself = table_cell_shapes(object(rect).get());
  ASSERT_TRUE(itself);
  EXPECT_EQ(names(*itself), std::vector<std::string>{"Rectangle 1"});

  hostsim::Shape& grid = table(2, 3);
  DispatchResult<Shapes> shapes = table_cell_shapes(object(grid).get());
  ASSERT_TRUE(shapes);
  EXPECT_EQ(names(*shapes), (std::vector<std::string>{"Cell 1,1", "Cell 1,2", "Cell 1,3",
                                                      "Cell 2,1", "Cell 2,2", "Cell 2,3"}));
  host.add_fault({.member = "Cell",
                  .occurrence = hostsim::Occurrence::nth,
                  .nth = 4,
                  .description = "Cell gone."});
  DispatchResult<TableCells> failed = table_cells(object(grid).get());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Cell gone.");
}

TEST_F(TextAndTablesTest, colour_targets_gather_fills_borders_and_runs) {
  hostsim::Shape& grid = table(2, 2);
  for (auto& cell : grid.table->cells) {
    for (auto& border : cell->borders)
      border.visible = true;
  }
  grid.cell(1, 2)->borders[1].visible = false;
  grid.cell(2, 1)->fill.visible = false;
  hostsim::set_runs(grid.cell(1, 1)->text_frame,
                    {{"a", hostsim::Font{}}, {"b", hostsim::Font{.bold = true}}});
  grid.cell(2, 2)->text_frame.text = "c";
  grid.cell(2, 2)->text_frame.runs = {{1, hostsim::Font{.fill_visible = false}}};

  struct Case {
    core::ColorTarget target;
    std::size_t count;
  };
  for (const Case& c : {Case{core::ColorTarget::line, 15}, Case{core::ColorTarget::fill, 3},
                        Case{core::ColorTarget::text, 3}}) {
    DispatchResult<ColorFormats> colours = shape_color_formats(object(grid).get(), c.target);
    ASSERT_TRUE(colours);
    EXPECT_EQ(colours->size(), c.count) << static_cast<int>(c.target);
  }

  hostsim::Shape& plain = add(0, 0, 10, 10);
  plain.fill.visible = false;
  DispatchResult<ColorFormats> hidden =
      shape_color_formats(object(plain).get(), core::ColorTarget::fill);
  ASSERT_TRUE(hidden);
  EXPECT_TRUE(hidden->empty());
  DispatchResult<ColorFormats> line =
      shape_color_formats(object(plain).get(), core::ColorTarget::line);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->size(), 1u);
}

TEST_F(TextAndTablesTest, placeholders_are_listed_with_their_kind_and_emptiness) {
  auto placeholder = [&](std::int32_t type, std::string text) -> hostsim::Shape& {
    hostsim::ShapeSpec spec;
    spec.placeholder_type = type;
    spec.text = std::move(text);
    return add(0, 0, 100, 20, spec);
  };
  hostsim::Shape& title = placeholder(hostsim::pp::PlaceholderTitle, "");
  placeholder(hostsim::pp::PlaceholderBody, "text");
  hostsim::ShapeSpec box_spec;
  box_spec.type = hostsim::mso::TextBox;
  add(0, 0, 10, 10, box_spec);
  placeholder(hostsim::pp::PlaceholderFooter, "");

  DispatchResult<ComPtr<IDispatch>> shapes =
      dispatch_get_object(host.dispatch_for(*slide).get(), "Shapes");
  ASSERT_TRUE(shapes);
  const std::int32_t ids[] = {title.id};
  DispatchResult<std::vector<PlaceholderEntry>> entries = placeholder_shapes(shapes->get(), ids);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0], (PlaceholderEntry{{0, 0, 100, 20}, title.id, 0, true, true}));
  EXPECT_EQ((*entries)[1].kind, 2);
  EXPECT_FALSE((*entries)[1].empty);
  EXPECT_FALSE((*entries)[1].listed);
  EXPECT_EQ((*entries)[2].kind, 10);

  EXPECT_EQ(placeholder_kind(3), 0);
  EXPECT_EQ(placeholder_kind(11), 7);
  EXPECT_EQ(placeholder_kind(18), 4);
  EXPECT_EQ(placeholder_kind(19), 13);
  EXPECT_EQ(placeholder_kind(0), 13);
}

TEST_F(TextAndTablesTest, object_paths_and_character_ranges) {
  hostsim::ShapeSpec spec;
  spec.text = "Hello world";
  hostsim::Shape& shape = add(0, 0, 10, 10, spec);
  ComPtr<IDispatch> start = object(shape);
  DispatchResult<ComPtr<IDispatch>> same = object_path(start.get(), {});
  ASSERT_TRUE(same);
  EXPECT_EQ(same->get(), start.get());
  constexpr std::string_view to_range[] = {"TextFrame2", "TextRange"};
  DispatchResult<ComPtr<IDispatch>> range = object_path(start.get(), to_range);
  ASSERT_TRUE(range);
  DispatchResult<ComPtr<IDispatch>> world = text_characters(range->get(), 7, 5);
  ASSERT_TRUE(world);
  EXPECT_EQ(dispatch_get_string(world->get(), "Text").value_or(""), "world");
  constexpr std::string_view to_number[] = {"TextFrame2", "MarginLeft"};
  DispatchResult<ComPtr<IDispatch>> number = object_path(start.get(), to_number);
  ASSERT_FALSE(number);
  EXPECT_EQ(number.error().code, TYPE_E_TYPEMISMATCH);
}

TEST_F(TextAndTablesTest, the_value_axis_shows_labels_unless_it_is_off_or_set_to_none) {
  hostsim::ShapeSpec spec;
  spec.type = hostsim::mso::Chart;
  hostsim::Shape& chart = add(0, 0, 100, 100, spec);
  struct Case {
    bool axis;
    std::int32_t labels;
    bool shown;
  };
  for (const Case& c : {Case{true, hostsim::xl::TickLabelPositionNextToAxis, true},
                        Case{true, hostsim::xl::TickLabelPositionNone, false},
                        Case{false, hostsim::xl::TickLabelPositionNextToAxis, false}}) {
    chart.chart.has_value_axis = c.axis;
    chart.chart.value_tick_labels = c.labels;
    DispatchResult<ComPtr<IDispatch>> native = dispatch_get_object(object(chart).get(), "Chart");
    ASSERT_TRUE(native);
    DispatchResult<bool> shown = value_axis_has_labels(native->get());
    ASSERT_TRUE(shown);
    EXPECT_EQ(*shown, c.shown);
  }
}

}  // namespace
}  // namespace corvella::windows
