/*
 * Checks the box layouts with numbers worked out by hand: aligning, swapping, matching sizes,
 * circles, ordering and chart frames. Layouts that can refuse return either their result or a
 * notice for the user, so the tests unwrap the first and compare the text of the second. Results
 * keep the input order, which is why they are checked by index. For aligning several boxes and for
 * matching sizes, the last box is the reference.
 */
#include "core/geometry.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "boxes_support.h"

namespace corvella::core {
namespace {

using test_support::ok;

float centre_x(const ShapeBox& box) {
  return box.left + box.width * 0.5f;
}
float centre_y(const ShapeBox& box) {
  return box.top + box.height * 0.5f;
}

TEST(BoxGeometry, align_single_box_uses_the_given_reference_and_many_use_the_last) {
  const ShapeBox reference{0, 0, 960, 540};
  auto one = ok(align_boxes(std::vector<ShapeBox>{{10, 20, 100, 50}}, BoxAlign::right, reference));
  // The right edge of the reference is 960, so left is 960 - 100 = 860.
  EXPECT_EQ(one[0], (ShapeBox{860, 20, 100, 50}));

  // With two boxes the 960 x 540 reference must be ignored; aligning left to it would give 0
  // instead of 300. Centre works out as 320 - 50 = 270 and bottom as 110 - 50 = 60.
  std::vector<ShapeBox> many{{10, 20, 100, 50}, {300, 100, 40, 10}};
  struct Case {
    BoxAlign align;
    ShapeBox first;
  } cases[] = {
      {BoxAlign::left, {300, 20, 100, 50}},  {BoxAlign::centre, {270, 20, 100, 50}},
      {BoxAlign::right, {240, 20, 100, 50}}, {BoxAlign::top, {10, 100, 100, 50}},
      {BoxAlign::middle, {10, 80, 100, 50}}, {BoxAlign::bottom, {10, 60, 100, 50}},
  };
  for (const Case& c : cases) {
    auto result = ok(align_boxes(many, c.align, reference));
    EXPECT_EQ(result[0], c.first) << static_cast<int>(c.align);
    EXPECT_EQ(result[1], many[1]) << "the reference keeps its place";
  }
  EXPECT_EQ(align_boxes({}, BoxAlign::left, reference).error(), "Select one or more shapes first.");
}

TEST(BoxGeometry, swap_moves_each_box_to_the_next_place_and_the_last_to_the_first) {
  std::vector<ShapeBox> boxes{{0, 0, 10, 10}, {50, 5, 10, 10}, {100, 9, 10, 10}};
  // The flags are, in order: swap horizontally, swap vertically, and match places by centres
  // instead of left and top edges.
  auto both = ok(swap_boxes(boxes, true, true, false));
  EXPECT_EQ(both[0], (ShapeBox{50, 5, 10, 10}));
  EXPECT_EQ(both[1], (ShapeBox{100, 9, 10, 10}));
  EXPECT_EQ(both[2], (ShapeBox{0, 0, 10, 10}));

  auto horizontal = ok(swap_boxes(boxes, true, false, false));
  for (std::size_t i = 0; i < boxes.size(); ++i)
    EXPECT_EQ(horizontal[i].top, boxes[i].top);

  // With both directions off nothing moves, whatever the third flag says.
  EXPECT_EQ(ok(swap_boxes(boxes, false, false, true)), boxes);

  // A 100-point-wide box taking the place of a 50-point-wide one, by centres.
  std::vector<ShapeBox> sizes{{0, 0, 100, 10}, {200, 0, 50, 10}};
  // The second box has its centre at 225, so the wide one starts at 225 - 50 = 175; by left edges
  // it would be 200.
  EXPECT_EQ(ok(swap_boxes(sizes, true, false, true))[0].left, 175);
  EXPECT_EQ(swap_boxes(std::vector<ShapeBox>{{}}, true, true, false).error(),
            "Select two or more shapes to swap.");
}

// Only the size is copied: the first box keeps its left and top, 1 and 2, in each mode.
TEST(BoxGeometry, match_size_copies_the_chosen_dimensions_of_the_last_box) {
  std::vector<ShapeBox> boxes{{1, 2, 10, 20}, {3, 4, 30, 40}};
  EXPECT_EQ(ok(match_size_to_last(boxes, SizeMatch::height))[0], (ShapeBox{1, 2, 10, 40}));
  EXPECT_EQ(ok(match_size_to_last(boxes, SizeMatch::width))[0], (ShapeBox{1, 2, 30, 20}));
  EXPECT_EQ(ok(match_size_to_last(boxes, SizeMatch::both))[0], (ShapeBox{1, 2, 30, 40}));
  EXPECT_EQ(match_size_to_last(std::vector<ShapeBox>{{}}, SizeMatch::both).error(),
            "Select two or more shapes first.");
}

// A box without a rotation becomes -1, a value no expected list holds, so it shows up as a
// mismatch and the list keeps its length.
std::vector<float> rotations(const std::vector<PlacedBox>& placed) {
  std::vector<float> out;
  for (const PlacedBox& p : placed)
    out.push_back(p.rotation.value_or(-1));
  return out;
}

TEST(BoxGeometry, circle_places_boxes_clockwise_from_twelve_o_clock) {
  std::vector<ShapeBox> two{{0, 0, 10, 10}, {90, 90, 10, 10}};  // centre (50, 50)
  // Keep leaves the rotation empty instead of setting it to 0, so the shape's current rotation is
  // not overwritten.
  CircleOptions options{.radius = 30, .rotate = CircleRotate::keep};
  auto placed = arrange_in_circle(two, options).value();
  EXPECT_FLOAT_EQ(centre_x(placed[0].box), 50);
  EXPECT_FLOAT_EQ(centre_y(placed[0].box), 20);
  EXPECT_NEAR(centre_x(placed[1].box), 50, 1e-4);
  EXPECT_FLOAT_EQ(centre_y(placed[1].box), 80);
  EXPECT_FALSE(placed[0].rotation.has_value());

  std::vector<ShapeBox> four(4, ShapeBox{0, 0, 10, 10});
  auto ccw = arrange_in_circle(four, {.rotate = CircleRotate::follow, .clockwise = false}).value();
  EXPECT_EQ(rotations(ccw), (std::vector<float>{0, 270, 180, 90}));

  auto from_left = arrange_in_circle(two, {.start_angle = -90}).value();
  // A start of -90 is reported as 270, wrapped into a full turn.
  EXPECT_EQ(from_left[0].rotation, 270);

  std::vector<ShapeBox> eight(8, ShapeBox{0, 0, 10, 10});
  // Readable turns text that would be upside down by half a turn: 135, 180 and 225 become -45, 0
  // and 45. The quarter turns 90 and 270 stay, and -45 is not wrapped to 315.
  EXPECT_EQ(rotations(arrange_in_circle(eight, {.rotate = CircleRotate::readable}).value()),
            (std::vector<float>{0, 45, 90, -45, 0, 45, 270, 315}));
  EXPECT_EQ(rotations(arrange_in_circle(eight, {.rotate = CircleRotate::follow}).value()),
            (std::vector<float>{0, 45, 90, 135, 180, 225, 270, 315}));
}

TEST(BoxGeometry, circle_places_boxes_inside_outside_or_centred) {
  // Outside with Keep: a 40 x 20 box at angle 90 sticks out by half its width, at angle 0 by
  // half its height.
  std::vector<ShapeBox> boxes{{0, 0, 40, 20}, {0, 0, 40, 20}, {0, 0, 40, 20}, {0, 0, 40, 20}};
  // The four boxes coincide, so the circle's centre is their own, (20, 10). The distances become
  // 100 + 10 = 110 at the top and 100 + 20 = 120 at the right; inside gives 100 - 10 = 90 at the
  // top.
  CircleOptions outside{.radius = 100, .rotate = CircleRotate::keep, .place = CirclePlace::outside};
  auto placed = arrange_in_circle(boxes, outside).value();
  const float cx = 20, cy = 10;
  EXPECT_NEAR(centre_y(placed[0].box), cy - 110, 1e-3);
  EXPECT_NEAR(centre_x(placed[1].box), cx + 120, 1e-3);

  auto inside =
      arrange_in_circle(boxes,
                        {.radius = 100, .rotate = CircleRotate::keep, .place = CirclePlace::inside})
          .value();
  EXPECT_NEAR(centre_y(inside[0].box), cy - 90, 1e-3);

  // The centre is that of the bounding box, 0 to 100 by 0 to 60, not the mean of the box centres,
  // whose x would be about 46.7. Radius 0 puts each box right on it.
  std::vector<ShapeBox> spread{{0, 0, 10, 10}, {90, 40, 10, 20}, {30, 50, 20, 10}};
  // The result is held in a named vector because, before C++23, a range-for straight over value()
  // of a temporary would loop over a destroyed object.
  const std::vector<PlacedBox> on_centre = arrange_in_circle(spread, {.radius = 0}).value();
  for (const PlacedBox& p : on_centre) {
    EXPECT_FLOAT_EQ(centre_x(p.box), 50);
    EXPECT_FLOAT_EQ(centre_y(p.box), 30);
  }
  EXPECT_EQ(arrange_in_circle(std::vector<ShapeBox>{{}}, {}).error(),
            "Select two or more shapes to arrange in a circle.");
}

TEST(BoxGeometry, order_is_stable_and_follows_ieee_total_order) {
  std::vector<ShapeBox> lefts{{10, 0, 1, 1}, {5, 0, 1, 1}, {10, 0, 1, 1}};
  // The answer lists indexes, not boxes. The two boxes at 10 keep their input order, 0 before 2.
  EXPECT_EQ(order_boxes(lefts, BoxKey::left), (std::vector<std::size_t>{1, 0, 2}));

  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Plain < is not a valid sort order once NaN takes part. Total order places every value: -NaN,
  // -inf, -0, +0, inf, NaN.
  std::vector<ShapeBox> odd{{nan, 0, 1, 1},  {0.0f, 0, 1, 1}, {-0.0f, 0, 1, 1},
                            {-inf, 0, 1, 1}, {-nan, 0, 1, 1}, {inf, 0, 1, 1}};
  EXPECT_EQ(order_boxes(odd, BoxKey::left), (std::vector<std::size_t>{4, 3, 2, 1, 5, 0}));

  std::vector<ShapeBox> centres{{0, 0, 1, 40}, {0, 10, 1, 10}};  // centres 20 and 15
  EXPECT_EQ(order_boxes(centres, BoxKey::vertical_centre), (std::vector<std::size_t>{1, 0}));
  EXPECT_EQ(order_boxes(centres, BoxKey::top), (std::vector<std::size_t>{0, 1}));
}

TEST(BoxGeometry, chart_frame_follows_the_selected_shapes_move_and_scale) {
  // The chart's own shape: the frame is the new box.
  ChartResize same{{10, 10, 100, 50}, 7, {20, 30, 200, 25}};
  EXPECT_EQ(chart_frame_for(same, same.from), (ChartFrame{7, {20, 30, 200, 25}}));

  // A group around the chart: the chart shape inside moves and scales with it.
  ChartFrame inner = chart_frame_for(same, ShapeBox{20, 20, 50, 40});
  // The scale is 200 / 100 = 2 across and 25 / 50 = 0.5 down, so left is 20 + (20 - 10) * 2 = 40
  // and top is 30 + (20 - 10) * 0.5 = 35.
  EXPECT_EQ(inner, (ChartFrame{7, {40, 35, 100, 20}}));

  // A zero width divides by 2^-23 instead of 0.
  ChartResize from_zero{{0, 0, 0, 10}, 3, {0, 0, 100, 10}};
  ChartFrame frame = chart_frame_for(from_zero, from_zero.from);
  // Dividing by 0 would give infinity, and infinity times the zero offset is NaN.
  EXPECT_TRUE(std::isfinite(frame.box.left));
  EXPECT_EQ(frame.box.width, 0);
}

}  // namespace
}  // namespace corvella::core
