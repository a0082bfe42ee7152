// The overlay's path texts: numbers, solid and dashed lines, arrowheads, box crossings and
// lines cut under text boxes.
#include <gtest/gtest.h>

#include "chart/overlay_paths.h"

namespace chart {
namespace {

TEST(OverlayPaths, numbers_are_shortest_without_exponent_or_needless_fraction) {
  struct Case {
    float value;
    const char* text;
  };
  // 0.1f must be printed as a float, since widened to double its shortest text would be much
  // longer. Negative zero loses its sign, and 1e-5f is the case where common shortest formatting
  // would switch to an exponent.
  const Case cases[] = {{12.5f, "12.5"}, {3.0f, "3"},  {-4.25f, "-4.25"}, {1000.0f, "1000"},
                        {0.1f, "0.1"},   {-0.0f, "0"}, {1e-5f, "0.00001"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(path_number(c.value), c.text);
  }
}

TEST(OverlayPaths, solid_segments_are_separate_moves_and_short_ones_are_skipped) {
  // The middle segment is 0.005 long and is dropped. The next one still starts at its own first
  // point, 10.005, because no segment relies on where the one before it ended.
  const auto text =
      line_path_commands({{0, 0}, {10, 0}, {10.005f, 0}, {10, 5}}, false, false, false);
  EXPECT_EQ(text.line, "M 0 0 L 10 0 M 10.005 0 L 10 5");
  EXPECT_EQ(text.arrows, "");
  // A single point has no direction, so it gives neither a line nor arrowheads, even with both
  // asked for.
  EXPECT_EQ(line_path_commands({{1, 1}}, false, true, true), LinePathText{});
  EXPECT_EQ(line_path_commands({{1, 1}, {1.001f, 1}}, false, false, false).line, "");
}

TEST(OverlayPaths, dashes_are_six_pixels_every_ten_and_restart_per_segment) {
  // The second dash would end at 16 but is cut at the segment's end, 15.
  EXPECT_EQ(line_path_commands({{0, 0}, {15, 0}}, true, false, false).line,
            "M 0 0 L 6 0 M 10 0 L 15 0");
  // The second segment is 8 long and starts a new dash at y = 4, which ends at 10. A pattern
  // carried on from the first segment would instead draw 4 to 6 and 10 to 12.
  EXPECT_EQ(line_path_commands({{0, 0}, {0, 4}, {0, 12}}, true, false, false).line,
            "M 0 0 L 0 4 M 0 4 L 0 10");
}

TEST(OverlayPaths, arrowheads_at_end_then_start) {
  const auto text = line_path_commands({{0, 0}, {20, 0}}, false, true, true);
  EXPECT_EQ(text.line, "M 0 0 L 20 0");
  // An arrowhead is a triangle with its tip on the line's end, its base 9 back along the line and
  // 4.5 to either side. The tip at 20 therefore has its base at 11, and the head at the start
  // points the other way, with its base at 9.
  EXPECT_EQ(text.arrows, "M 20 0 L 11 4.5 L 11 -4.5 Z M 0 0 L 9 -4.5 L 9 4.5 Z");
  // Coinciding last points: the zero direction leaves the arrowhead on its tip.
  EXPECT_EQ(line_path_commands({{0, 0}, {5, 5}, {5, 5}}, false, false, true).arrows,
            "M 5 5 L 5 5 L 5 5 Z");
}

TEST(OverlayPaths, points_that_are_not_numbers_never_reach_the_text) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The bad point spoils both segments that touch it, which leaves the one from 4 to 8. The start
  // arrowhead takes its direction from the first two points and is dropped too. The end arrowhead
  // keeps its full length of 9 although its segment is only 4 long, so its base lies at -1.
  const auto text = line_path_commands({{0, 0}, {nan, 3}, {4, 0}, {8, 0}}, false, true, true);
  EXPECT_EQ(text.line, "M 4 0 L 8 0");
  EXPECT_EQ(text.arrows, "M 8 0 L -1 4.5 L -1 -4.5 Z");
}

TEST(OverlayPaths, crossings_come_in_box_order_with_their_fractions) {
  const std::vector<PixelBox> boxes{
      {60, -1, 80, 1}, {0, 10, 5, 20}, {10, -5, 20, 5}, {-10, -10, 0, 0}};
  // The fractions come in the order of the boxes, not along the segment: 0.6 to 0.8 is found
  // before 0.1 to 0.2. Code that walks the segment from start to end can't rely on their order.
  auto walk = segment_box_crossings({0, 0}, {100, 0}, boxes);
  std::vector<std::pair<double, double>> found;
  while (auto next = walk.next())
    found.push_back(*next);
  ASSERT_EQ(found.size(), 2u);  // the corner-only touch of the last box is no crossing
  EXPECT_DOUBLE_EQ(found[0].first, 0.6);
  EXPECT_DOUBLE_EQ(found[0].second, 0.8);
  EXPECT_DOUBLE_EQ(found[1].first, 0.1);
  EXPECT_DOUBLE_EQ(found[1].second, 0.2);

  // A segment without length has no fractions to compute, so one that lies in a box, here the
  // second, counts as covered from 0 to 1.
  auto point = segment_box_crossings({2, 12}, {2, 12}, boxes);
  EXPECT_EQ(point.next(), (std::pair{0.0, 1.0}));
  EXPECT_EQ(point.next(), std::nullopt);
}

TEST(OverlayPaths, rectangles_become_items_and_outline_rectangles_are_skipped) {
  // The corners (1, 2) and (11, 7) become a position and a size of 10 by 5. The empty mapping
  // leaves coordinates as they are, and a rectangle given among the outline shapes adds no item.
  const auto items = overlay_paths({{1, 2, 11, 7}}, {OutlineRect{0, 0, 5, 5}}, {}, true, true, {});
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0], (OverlayPathItem{"", 1, 2, 10, 5, false, true, true}));
}

TEST(OverlayPaths, a_line_through_a_label_box_becomes_two_pieces) {
  // Points double into pixels with an origin of (10, 0).
  const OverlayMapping mapping{10, 0, 2, 2};
  const std::vector<OutlineShape> line{PointList{{0, 5}, {50, 5}}};
  // The line runs from pixel 10 to 110. The label box is already in pixels and isn't mapped, so it
  // hides 40 to 60.
  const auto items = overlay_paths({}, line, {{40, 0, 60, 20}}, false, true, mapping);
  ASSERT_EQ(items.size(), 2u);
  // A path's text is relative to its item, with 4 pixels of margin: the piece from 10 to 40 stands
  // at x = 10 and runs from 4 to 34. The boxed flag asked for in the call applies to rectangles,
  // not to paths.
  EXPECT_EQ(items[0], (OverlayPathItem{"M 4 4 L 34 4", 10, 10, 30, 0, true, false, false}));
  EXPECT_EQ(items[1], (OverlayPathItem{"M 4 4 L 54 4", 60, 10, 50, 0, true, false, false}));
}

TEST(OverlayPaths, lines_starting_inside_or_lying_under_boxes) {
  // The line starts inside the box and leaves it at x = 10. From there it stays one item around
  // the corner at (20, 5), since a piece ends at a box and not at a vertex.
  const std::vector<OutlineShape> bent{PointList{{5, 5}, {20, 5}, {20, 30}}};
  const auto items = overlay_paths({}, bent, {{0, 0, 10, 10}}, true, false, {});
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0],
            (OverlayPathItem{"M 4 4 L 14 4 M 14 4 L 14 29", 10, 5, 10, 25, true, true, false}));

  const std::vector<OutlineShape> hidden{PointList{{1, 1}, {5, 5}, {9, 1}}};
  EXPECT_TRUE(overlay_paths({}, hidden, {{0, 0, 10, 10}}, true, false, {}).empty());
  // The same line without the box gives an item, so it is the box that hides it above.
  EXPECT_EQ(overlay_paths({}, hidden, {}, true, false, {}).size(), 1u);
}

}  // namespace
}  // namespace chart
