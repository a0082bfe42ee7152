/*
 * Checks cutting a box into a grid of pieces and spreading copies of a box over a grid. Both work
 * row by row from the top left and share a cap of 1000 pieces. They refuse differently: slicing
 * returns a notice, while copying returns an empty list.
 */
#include "core/slice.h"

#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace corvella::core {
namespace {

GridOptions grid(std::size_t rows, std::size_t cols, float row_gap, float col_gap) {
  return GridOptions{rows, cols, row_gap, col_gap};
}

TEST(Slice, pieces_cover_the_box_row_by_row_with_the_gaps_between) {
  struct Case {
    ShapeBox box;
    GridOptions options;
    std::vector<ShapeBox> pieces;
  };
  // Gaps come off before dividing: (100 - 2 * 5) / 3 = 30 wide and (50 - 5) / 2 = 22.5 high. A gap
  // of -10 adds instead: (90 + 10) / 2 = 50, with the second piece at 50 - 10 = 40.
  const Case cases[] = {
      {{10, 20, 100, 50}, grid(1, 1, 5, 5), {{10, 20, 100, 50}}},
      {{0, 0, 100, 50},
       grid(2, 3, 5, 5),
       {{0, 0, 30, 22.5f},
        {35, 0, 30, 22.5f},
        {70, 0, 30, 22.5f},
        {0, 27.5f, 30, 22.5f},
        {35, 27.5f, 30, 22.5f},
        {70, 27.5f, 30, 22.5f}}},
      // A count of 0 is one; negative gaps make pieces overlap.
      {{0, 0, 90, 10}, grid(0, 2, 0, -10), {{0, 0, 50, 10}, {40, 0, 50, 10}}},
  };
  for (const Case& c : cases) {
    BoxesOrNotice pieces = slice_pieces(c.box, c.options);
    ASSERT_TRUE(pieces.has_value());
    EXPECT_EQ(*pieces, c.pieces);
  }
}

TEST(Slice, pieces_below_one_point_or_of_no_finite_size_are_refused) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    ShapeBox box;
    GridOptions options;
  };
  // Ten columns with nine gaps of 1 leave (10 - 9) / 10 = 0.1. A NaN width or the infinite height
  // from a -inf gap would pass a bare "less than 1" test, so finiteness matters too.
  const Case cases[] = {
      {{0, 0, 10, 50}, grid(1, 10, 0, 1)},  // 0.1 points wide
      {{0, 0, 100, 1.5f}, grid(2, 1, 0, 0)},
      {{0, 0, nan, 50}, grid(2, 2, 0, 0)},
      {{0, 0, 100, 50}, grid(2, 2, -inf, 0)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(slice_pieces(c.box, c.options), BoxesOrNotice(std::unexpected(slice_too_small_text)));
  }
}

TEST(Slice, copies_spread_right_and_down_at_the_shapes_own_size) {
  // The first copy sits on the shape itself; the steps are 40 + 5 = 45 across and 10 + 5 = 15
  // down.
  EXPECT_EQ(multiply_copies({20, 30, 40, 10}, grid(2, 2, 5, 5)),
            (std::vector<ShapeBox>{
                {20, 30, 40, 10}, {65, 30, 40, 10}, {20, 45, 40, 10}, {65, 45, 40, 10}}));
  EXPECT_EQ(multiply_copies({0, 0, 1, 1}, grid(1, 1, 0, 0)).size(), 1u);
}

TEST(Slice, grids_beyond_the_cap_or_overflowing_are_refused) {
  const std::size_t most = std::numeric_limits<std::size_t>::max();
  EXPECT_EQ(grid_piece_count(grid(10, 100, 0, 0)), 1000u);
  EXPECT_EQ(grid_piece_count(grid(0, 0, 0, 0)), 1u);
  // 7 * 143 = 1001, one past the cap.
  EXPECT_EQ(grid_piece_count(grid(7, 143, 0, 0)), std::nullopt);
  EXPECT_EQ(grid_piece_count(grid(most, 2, 0, 0)), std::nullopt);
  // This product wraps round to exactly 0, so a check of the multiplied count alone would accept
  // it.
  EXPECT_EQ(grid_piece_count(grid(most / 2 + 1, 2, 0, 0)), std::nullopt);
  // Negative gaps would let a huge slice pass the size check: the cap stops it first.
  EXPECT_EQ(slice_pieces({0, 0, 100, 100}, grid(2, most, 0, -1)),
            BoxesOrNotice(std::unexpected(too_many_pieces_text)));
  EXPECT_TRUE(multiply_copies({0, 0, 1, 1}, grid(1001, 1, 0, 0)).empty());
}

}  // namespace
}  // namespace corvella::core
