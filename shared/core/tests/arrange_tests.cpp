/*
 * Checks the arrange tools with small boxes whose results can be worked out by hand. Each box is
 * left, top, width, height, and results come back in selection order, so an index in the input
 * names the same shape in the output. For most tools the last box selected is the reference and
 * must not move. The first tests cover docking, stretching, stacking and centring; the later ones
 * cover the matrix, from query text to options, from options to a grid of indices, and from there
 * to positions.
 */
#include "core/arrange.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "boxes_support.h"

namespace corvella::core {
namespace {

// The reference for the tools that accept a single shape.
const ShapeBox slide{0, 0, 960, 540};

using test_support::ok;

// Reduces boxes to one coordinate, so a test can compare a whole row at once.
std::vector<float> lefts(const std::vector<ShapeBox>& boxes) {
  std::vector<float> out;
  for (const ShapeBox& b : boxes)
    out.push_back(b.left);
  return out;
}

std::vector<float> tops(const std::vector<ShapeBox>& boxes) {
  std::vector<float> out;
  for (const ShapeBox& b : boxes)
    out.push_back(b.top);
  return out;
}

TEST(ArrangeTools, dock_lines_the_others_up_beside_the_last) {
  // A (left 0, width 10), B (left 50, width 20), reference at 100, width 30; gap 5.
  std::vector<ShapeBox> boxes{{0, 7, 10, 10}, {50, 8, 20, 10}, {100, 9, 30, 10}};
  // A starts at 100 + 30 + 5 = 135 and B at 135 + 10 + 5 = 150.
  EXPECT_EQ(lefts(ok(dock_boxes(boxes, 5, Edge::right))), (std::vector<float>{135, 150, 100}));
  // Built from the reference outwards: B at 100 - 5 - 20 = 75, then A at 75 - 5 - 10 = 60.
  EXPECT_EQ(lefts(ok(dock_boxes(boxes, 5, Edge::left))), (std::vector<float>{60, 75, 100}));
  // Docking sideways leaves the tops as they were.
  EXPECT_EQ(tops(ok(dock_boxes(boxes, 5, Edge::left))), (std::vector<float>{7, 8, 9}));

  // Equal positions keep selection order, reversed towards the start.
  std::vector<ShapeBox> tied{{0, 0, 10, 10}, {0, 0, 20, 10}, {100, 0, 30, 10}};
  // The first selected keeps the lower position on both sides: 130 then 140 here, 70 then 80
  // below.
  EXPECT_EQ(lefts(ok(dock_boxes(tied, 0, Edge::right))), (std::vector<float>{130, 140, 100}));
  EXPECT_EQ(lefts(ok(dock_boxes(tied, 0, Edge::left))), (std::vector<float>{70, 80, 100}));

  std::vector<ShapeBox> column{{0, 0, 10, 10}, {0, 100, 10, 40}};
  // Below the reference: 100 + 40 + 2 = 142. Above it: 100 - 2 - 10 = 88.
  EXPECT_EQ(tops(ok(dock_boxes(column, 2, Edge::bottom)))[0], 142);
  EXPECT_EQ(tops(ok(dock_boxes(column, 2, Edge::top)))[0], 88);
}

TEST(ArrangeTools, stretch_and_extend_move_one_edge_and_keep_the_opposite) {
  // A single shape stretches to the slide: its left stays at 100 and the width grows to 960 - 100
  // = 860.
  EXPECT_EQ(ok(stretch_boxes(std::vector<ShapeBox>{{100, 0, 50, 10}}, slide, Edge::right))[0],
            (ShapeBox{100, 0, 860, 10}));
  // The bottom edge stays at 20 + 10 = 30 while the top goes to 0.
  EXPECT_EQ(ok(stretch_boxes(std::vector<ShapeBox>{{100, 20, 50, 10}}, slide, Edge::top))[0],
            (ShapeBox{100, 0, 50, 30}));

  // Stretch left to a reference at 200: the shape wholly left of it stays, the other grows.
  std::vector<ShapeBox> boxes{{50, 0, 100, 10}, {300, 0, 50, 10}, {200, 0, 10, 10}};
  auto stretched = ok(stretch_boxes(boxes, slide, Edge::left));
  EXPECT_EQ(stretched[0], boxes[0]);
  // The right edge stays at 350, so the width is 350 - 200 = 150.
  EXPECT_EQ(stretched[1], (ShapeBox{200, 0, 150, 10}));
  EXPECT_EQ(stretched[2], boxes[2]);

  // Extend right with gap 4 to a reference whose left is 200.
  std::vector<ShapeBox> extend{{50, 0, 100, 10}, {200, 0, 30, 10}};
  // The right edge stops 4 before the reference: 200 - 4 - 50 = 146.
  EXPECT_EQ(ok(extend_boxes(extend, 4, Edge::right))[0].width, 146);
  // Extend left: a shape right of the reference grows towards its right edge.
  std::vector<ShapeBox> leftwards{{300, 0, 50, 10}, {200, 0, 30, 10}};
  // The new left is 230 + 4 = 234, and the right edge at 350 leaves a width of 116.
  EXPECT_EQ(ok(extend_boxes(leftwards, 4, Edge::left))[0], (ShapeBox{234, 0, 116, 10}));
}

TEST(ArrangeTools, stack_and_distribute_follow_the_leading_edges) {
  std::vector<ShapeBox> boxes{{40, 0, 10, 5}, {5, 0, 20, 5}, {100, 0, 5, 5}};
  // Ordered by left edge, not by selection: the second box stays at 5, the first follows at 5 + 20
  // = 25 and the third at 25 + 10 = 35.
  EXPECT_EQ(lefts(ok(stack_boxes(boxes, 0, Axis::horizontal))), (std::vector<float>{25, 5, 35}));
  // The tops are all 0, so selection order decides: 0, then 0 + 5 + 1 = 6, then 12.
  EXPECT_EQ(tops(ok(stack_boxes(boxes, 1, Axis::vertical))), (std::vector<float>{0, 6, 12}));

  // g = (120 - 0 - 40) / 2 = 40.
  std::vector<ShapeBox> spread{{0, 0, 10, 1}, {30, 0, 10, 1}, {100, 0, 20, 1}};
  // The outer boxes stay; the middle one lands at 0 + 10 + 40 = 50.
  EXPECT_EQ(lefts(ok(distribute_boxes(spread, Axis::horizontal))),
            (std::vector<float>{0, 50, 100}));
  // Too long for the span: they overlap evenly.
  std::vector<ShapeBox> crowded{{0, 0, 60, 1}, {10, 0, 60, 1}, {100, 0, 60, 1}};
  // The span is 160 and the widths add up to 180, so the gap is (160 - 180) / 2 = -10 and the
  // middle box starts at 60 - 10 = 50.
  EXPECT_EQ(lefts(ok(distribute_boxes(crowded, Axis::horizontal))),
            (std::vector<float>{0, 50, 100}));
}

TEST(ArrangeTools, centre_on_corner_puts_centres_on_the_reference_corner) {
  auto one = ok(center_boxes_on_corner(std::vector<ShapeBox>{{300, 300, 100, 40}}, slide, 0, 0));
  // The centre lies on the slide's top left corner, so half the shape is off the slide.
  EXPECT_EQ(one[0], (ShapeBox{-50, -20, 100, 40}));

  std::vector<ShapeBox> two{{0, 0, 20, 10}, {100, 100, 50, 30}};
  auto corner = ok(center_boxes_on_corner(two, slide, 1, 1));
  // With two shapes the last one replaces the slide as reference. Its bottom right corner is 150,
  // 130; less half of 20 by 10 this gives 140, 125.
  EXPECT_EQ(corner[0], (ShapeBox{140, 125, 20, 10}));
  EXPECT_EQ(corner[1], two[1]);
}

TEST(ArrangeTools, too_few_shapes_give_each_tools_notice) {
  const std::vector<ShapeBox> none;
  const std::vector<ShapeBox> one{{0, 0, 1, 1}};
  const std::vector<ShapeBox> two{{0, 0, 1, 1}, {5, 5, 1, 1}};
  // Each tool gets one shape fewer than it needs: none where one is enough, one where two are
  // needed and two where three are.
  struct Case {
    BoxesOrNotice result;
    std::string_view notice;
  } cases[] = {
      {dock_boxes(one, 0, Edge::left),
       "Select two or more shapes. The last one selected stays put."},
      {stretch_boxes(none, slide, Edge::left), "Select one or more shapes first."},
      {extend_boxes(one, 0, Edge::left),
       "Select two or more shapes. The last one selected is the one to extend to."},
      {stack_boxes(one, 0, Axis::horizontal), "Select two or more shapes to stack."},
      {center_boxes_on_corner(none, slide, 0, 0), "Select one or more shapes first."},
      {distribute_boxes(two, Axis::vertical), "Select three or more shapes to distribute."},
      {matrix_boxes(one, {}), "Select two or more shapes to align in a matrix."},
  };
  for (const Case& c : cases) {
    // Must be an ASSERT: error() may be read only when there is no value, so a failure has to stop
    // the test here.
    ASSERT_FALSE(c.result.has_value()) << c.notice;
    EXPECT_EQ(c.result.error(), c.notice);
  }
}

// Goes through the real command parser, so these cases also cover how it splits the text.
MatrixOptions options_of(std::string_view query) {
  const std::string text = "cvMatrix?" + std::string(query);
  return matrix_options(parse_command_query(text));
}

std::vector<std::size_t> row_lengths(const std::vector<std::vector<std::size_t>>& grid) {
  std::vector<std::size_t> out;
  for (const auto& row : grid)
    out.push_back(row.size());
  return out;
}

TEST(MatrixAlignment, options_read_counts_gaps_and_alignment_with_defaults) {
  // Counts round, so 2.5 is 3, while 0.4 is below 1 and counts as not given. An unreadable cgap
  // falls back to the shared gap. Only "1" turns equal on, and "12pt" leaves valign at its
  // default.
  struct Case {
    std::string_view query;
    MatrixOptions expected;
  } cases[] = {
      {"", {}},
      {"rows=2.5&cols=0.4", {.rows = 3}},
      {"rows=nan&cols=1", {.cols = 1}},
      {"gap=6", {.row_gap = 6, .col_gap = 6}},
      {"gap=6&rgap=2&cgap=x", {.row_gap = 2, .col_gap = 6}},
      {"equal=true&halign=0&valign=2", {.halign = 0, .valign = 2}},
      {"equal=1&halign=&valign=12pt", {.equal = true}},
      // NaN is not given; infinities and gaps beyond the range are held to its ends.
      {"halign=nan&valign=-inf&gap=4&rgap=nan&cgap=1e39",
       {.row_gap = 4, .col_gap = 169056, .halign = 1, .valign = 0}},
      {"halign=inf&valign=-nan", {.halign = 2}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(options_of(c.query), c.expected) << c.query;
}

TEST(MatrixAlignment, grid_comes_from_rows_columns_or_positions) {
  std::vector<ShapeBox> six(6, ShapeBox{0, 0, 10, 10});
  std::vector<ShapeBox> five(5, ShapeBox{0, 0, 10, 10});
  EXPECT_EQ(row_lengths(matrix_grid(six, {.rows = 2})), (std::vector<std::size_t>{3, 3}));
  // Rows are filled before a new one starts: 6 shapes in 4 rows need 2 per row, which makes only 3
  // rows.
  EXPECT_EQ(row_lengths(matrix_grid(six, {.rows = 4})), (std::vector<std::size_t>{2, 2, 2}));
  EXPECT_EQ(row_lengths(matrix_grid(five, {.rows = 4})), (std::vector<std::size_t>{2, 2, 1}));
  EXPECT_EQ(row_lengths(matrix_grid(five, {.cols = 2})), (std::vector<std::size_t>{2, 2, 1}));
  // With both counts given, rows decides and cols is ignored.
  EXPECT_EQ(row_lengths(matrix_grid(six, {.rows = 2, .cols = 5})),
            (std::vector<std::size_t>{3, 3}));
  // More rows than shapes gives one shape per row and no empty rows.
  EXPECT_EQ(row_lengths(matrix_grid(six, {.rows = 1000000})),
            (std::vector<std::size_t>{1, 1, 1, 1, 1, 1}));

  // Tops 0, 10, 100 and height 40: centres 20, 30, 120; the second joins the first row.
  std::vector<ShapeBox> stacked{{0, 0, 10, 40}, {50, 10, 10, 40}, {0, 100, 10, 40}};
  EXPECT_EQ(matrix_grid(stacked, {}), (std::vector<std::vector<std::size_t>>{{0, 1}, {2}}));
  // A centre equal to the row's smallest bottom edge starts a new row.
  std::vector<ShapeBox> touching{{0, 0, 10, 40}, {50, 20, 10, 40}};
  // The second centre is 20 + 20 = 40, exactly the first shape's bottom edge.
  EXPECT_EQ(matrix_grid(touching, {}), (std::vector<std::vector<std::size_t>>{{0}, {1}}));
  // Within a row the shapes run left to right whatever the selection order.
  std::vector<ShapeBox> row{{90, 0, 10, 10}, {10, 1, 10, 10}, {50, 2, 10, 10}};
  // The lefts are 90, 10 and 50, so the indices run 1, 2, 0.
  EXPECT_EQ(matrix_grid(row, {}), (std::vector<std::vector<std::size_t>>{{1, 2, 0}}));
}

TEST(MatrixAlignment, cells_take_the_largest_shape_and_the_gaps) {
  // Two rows of different heights, 40 and 60, two columns; row gap 10, column gap 5.
  std::vector<ShapeBox> boxes{
      {0, 0, 30, 40}, {100, 0, 50, 20}, {0, 100, 50, 60}, {100, 100, 20, 10}};
  MatrixOptions options{.cols = 2, .row_gap = 10, .col_gap = 5, .halign = 0, .valign = 0};
  auto placed = ok(matrix_boxes(boxes, options));
  // The second row starts at 40 + 10 = 50, and the second column at 50 + 5 = 55.
  EXPECT_EQ(tops(placed), (std::vector<float>{0, 0, 50, 50}));
  EXPECT_EQ(lefts(placed), (std::vector<float>{0, 55, 0, 55}));

  options.equal = true;
  placed = ok(matrix_boxes(boxes, options));
  // Equal cells give the first row the height of the tallest, so the second starts at 60 + 10 =
  // 70.
  EXPECT_EQ(tops(placed)[2], 70);
  EXPECT_EQ(lefts(placed)[1], 55) << "columns are 50 wide either way";

  // A shape 30 wide in a column 50 wide, by horizontal alignment.
  struct Case {
    float halign;
    float left;
  } cases[] = {{1, 10}, {0, 0}, {2, 20}, {5, 20}, {-3, 0}, {0.5f, 5}};
  std::vector<ShapeBox> column{{0, 0, 30, 10}, {0, 20, 50, 10}};
  for (const Case& c : cases) {
    auto result = ok(matrix_boxes(column, {.cols = 1, .halign = c.halign}));
    // The spare width is 50 - 30 = 20, and halign runs from 0 at the left to 2 at the right: 0.5
    // gives 5 and 1 gives 10. Values outside are held to the ends, so 5 acts as 2 and -3 as 0.
    EXPECT_EQ(result[0].left, c.left) << c.halign;
  }

  // The grid starts at the smallest left and the smallest top, from two different shapes.
  std::vector<ShapeBox> corner{{20, 5, 10, 10}, {8, 50, 10, 10}};
  auto origin = ok(matrix_boxes(corner, {.cols = 2, .halign = 0, .valign = 0}));
  // The left comes from the second box and the top from the first.
  EXPECT_EQ(origin[0].left, 8);
  EXPECT_EQ(origin[0].top, 5);
}

TEST(MatrixAlignment, matrix_rows_split_in_selection_order) {
  // The second argument is the number of columns; the last row takes what is left over.
  EXPECT_EQ(matrix_rows(5, 2), (std::vector<std::vector<std::size_t>>{{0, 1}, {2, 3}, {4}}));
  // Zero columns counts as one, so each index gets a row of its own.
  EXPECT_EQ(matrix_rows(2, 0), (std::vector<std::vector<std::size_t>>{{0}, {1}}));
  // No shapes means no rows, not one empty row.
  EXPECT_TRUE(matrix_rows(0, 3).empty());
}

}  // namespace
}  // namespace corvella::core
