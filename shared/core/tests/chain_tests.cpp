/*
 * Checks how chain_layout turns separate chevrons and pentagons into one interlocking row. The
 * tests feed it links, each a box and a flag that is true for a chevron, and compare the
 * placements, which come back in input order. In the layouts compared box by box, the last link
 * sets the height and top of the row. It also fixes where the row ends up, unless equal widths are
 * asked for.
 */
#include "core/chain.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace corvella::core {
namespace {

std::vector<ChainLink> three_chevrons() {
  return {{{0, 0, 100, 40}, true}, {{200, 10, 100, 40}, true}, {{400, 50, 100, 40}, true}};
}

void expect_boxes(const std::vector<ChainPlacement>& placed, const std::vector<ShapeBox>& boxes) {
  // A size mismatch ends only this helper, before an index can run past placed; the calling test
  // goes on.
  ASSERT_EQ(placed.size(), boxes.size());
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    EXPECT_NEAR(placed[i].box.left, boxes[i].left, 1e-3) << i;
    EXPECT_NEAR(placed[i].box.top, boxes[i].top, 1e-3) << i;
    EXPECT_NEAR(placed[i].box.width, boxes[i].width, 1e-3) << i;
    EXPECT_NEAR(placed[i].box.height, boxes[i].height, 1e-3) << i;
  }
}

TEST(Chain, equal_widths_fill_the_row_from_the_leftmost_to_the_rightmost_edge) {
  ChainOptions options;
  options.equal = true;
  auto placed = chain_layout(three_chevrons(), options);
  // At 90 degrees a chevron 40 high has a point 20 deep, so three widths less two overlaps must
  // fill 0 to 500: (500 + 40) / 3 = 180. The adjustment is 20 / 40.
  expect_boxes(placed, {{0, 50, 180, 40}, {160, 50, 180, 40}, {320, 50, 180, 40}});
  for (const ChainPlacement& p : placed)
    EXPECT_NEAR(p.adjustment, 0.5f, 1e-5);
}

TEST(Chain, without_equal_widths_the_last_selected_keeps_its_left_edge) {
  auto placed = chain_layout(three_chevrons(), ChainOptions{});
  // Built at 0, 80 and 160, then moved by 400 - 160 = 240.
  expect_boxes(placed, {{240, 50, 100, 40}, {320, 50, 100, 40}, {400, 50, 100, 40}});
}

TEST(Chain, pentagons_sit_edge_to_edge_and_only_chevrons_take_the_point) {
  std::vector<ChainLink> links{
      {{0, 0, 100, 40}, false}, {{200, 0, 100, 40}, false}, {{400, 0, 100, 40}, true}};
  ChainOptions options;
  options.gap = 5;
  auto placed = chain_layout(links, options);
  // Built at 0, 105 and 105 + 100 - 20 + 5 = 190, then moved by 400 - 190.
  expect_boxes(placed, {{210, 0, 100, 40}, {315, 0, 100, 40}, {400, 0, 100, 40}});
}

TEST(Chain, shapes_are_chained_by_their_left_edges_whatever_the_selection_order) {
  std::vector<ChainLink> links{
      {{400, 0, 100, 40}, true}, {{200, 0, 100, 40}, true}, {{0, 30, 100, 60}, true}};
  // A height of 60 makes the point 30 deep, so the step is 100 - 30 = 70.
  auto placed = chain_layout(links, ChainOptions{});
  // The last selected (leftmost) sets height 60 and top 30 and keeps its left edge 0.
  expect_boxes(placed, {{140, 30, 100, 60}, {70, 30, 100, 60}, {0, 30, 100, 60}});
}

TEST(Chain, angles_are_held_to_10_to_170_and_non_numbers_count_as_90) {
  struct Case {
    float angle;
    float used;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Infinity is replaced by 90 instead of being held to the nearer bound, so inf does not give
  // 170.
  for (const Case& c :
       {Case{5, 10}, Case{200, 170}, Case{45, 45}, Case{nan, 90}, Case{inf, 90}, Case{-inf, 90}}) {
    EXPECT_EQ(chain_angle(c.angle), c.used) << c.angle;
  }
  ChainOptions options;
  options.angle = nan;
  auto placed = chain_layout(three_chevrons(), options);
  for (const ChainPlacement& p : placed) {
    EXPECT_TRUE(std::isfinite(p.box.left));
    EXPECT_NEAR(p.adjustment, 0.5f, 1e-5);
  }
}

TEST(Chain, a_height_below_one_point_gives_one) {
  ChainOptions options;
  options.height = 0.5f;
  for (const ChainPlacement& p : chain_layout(three_chevrons(), options))
    EXPECT_EQ(p.box.height, 1);
  // NaN fails every ordered comparison, so a plain "less than 1" test would let it through.
  options.height = std::numeric_limits<float>::quiet_NaN();
  for (const ChainPlacement& p : chain_layout(three_chevrons(), options))
    EXPECT_EQ(p.box.height, 1);
}

}  // namespace
}  // namespace corvella::core
