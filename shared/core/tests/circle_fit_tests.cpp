#include "core/circle_fit.h"

#include <vector>

#include <gtest/gtest.h>

namespace corvella::core {
namespace {

CircleOptions keep_centred() {
  CircleOptions options;
  options.rotate = CircleRotate::keep;
  options.place = CirclePlace::centred;
  options.start_angle = 0;
  return options;
}

TEST(CircleFit, two_boxes_fit_while_their_gap_keeps_the_margin) {
  const std::vector<ShapeBox> boxes{{0, 0, 10, 10}, {50, 0, 10, 10}};
  const std::vector<float> upright{0, 0};
  struct Case {
    float radius;
    bool fits;
  };
  // Centres 2r apart, so the gap is 2r - 10.
  for (const Case& c : {Case{7, true}, Case{6, true}, Case{5.9f, false}, Case{5, false}}) {
    EXPECT_EQ(circle_fits(boxes, upright, keep_centred(), 2, c.radius), c.fits) << c.radius;
  }
}

TEST(CircleFit, too_few_boxes_or_rotations) {
  const std::vector<ShapeBox> one{{0, 0, 10, 10}};
  EXPECT_FALSE(circle_fits(one, std::vector<float>{0}, keep_centred(), 0, 100));
  const std::vector<ShapeBox> two{{0, 0, 10, 10}, {0, 0, 10, 10}};
  EXPECT_TRUE(circle_fits(two, std::vector<float>{0}, keep_centred(), 2, 0))
      << "only one rectangle takes part";
}

TEST(CircleFit, kept_rotations_count_and_placed_ones_replace_them) {
  // Two 20 x 2 bars above and below the centre: upright they are 2r - 2 apart, turned a quarter
  // they overlap.
  const std::vector<ShapeBox> bars{{0, 0, 20, 2}, {0, 40, 20, 2}};
  EXPECT_TRUE(circle_fits(bars, std::vector<float>{0, 0}, keep_centred(), 1, 5));
  EXPECT_FALSE(circle_fits(bars, std::vector<float>{90, 90}, keep_centred(), 1, 5));
  CircleOptions follow = keep_centred();
  follow.rotate = CircleRotate::follow;
  EXPECT_TRUE(circle_fits(bars, std::vector<float>{90, 90}, follow, 1, 5))
      << "the arrangement's rotations (0 and 180) win over the current ones";
}

TEST(CircleFit, a_degenerate_edge_is_skipped_and_the_other_axes_decide) {
  // Two upright lines left and right of the centre: only the x axis is left to separate them.
  const std::vector<ShapeBox> lines{{0, 0, 0, 10}, {0, 0, 0, 10}};
  CircleOptions sideways = keep_centred();
  sideways.start_angle = 90;
  EXPECT_TRUE(circle_fits(lines, std::vector<float>{0, 0}, sideways, 1, 10));
  EXPECT_FALSE(circle_fits(lines, std::vector<float>{0, 0}, sideways, 1, 0.4f));
  // Above and below each other, the y axis would separate them, but it is the degenerate one.
  EXPECT_FALSE(circle_fits(lines, std::vector<float>{0, 0}, keep_centred(), 1, 10));
}

TEST(CircleFit, corners_turn_clockwise_about_the_centre) {
  const auto corners = rotated_corners({0, 0, 20, 10}, 90);
  EXPECT_NEAR(corners[0].x, 15, 1e-4);
  EXPECT_NEAR(corners[0].y, -5, 1e-4);
  EXPECT_NEAR(corners[2].x, 5, 1e-4);
  EXPECT_NEAR(corners[2].y, 15, 1e-4);
}

}  // namespace
}  // namespace corvella::core
