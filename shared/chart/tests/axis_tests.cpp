// The nice-number rule, tick alignment, automatic value axes, annotation room and bubble sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "chart/axis.h"

#include "data_support.h"

namespace chart::axis_tests {
namespace {

using testing::make;
using testing::with;

// The third member stays empty, and comparisons with EXPECT_EQ include it.
ValueRange range(double min, double max) {
  return {min, max, std::nullopt};
}

TEST(NiceValueRange, rounds_out_to_a_one_two_five_unit) {
  struct Row {
    double lo, hi;
    ValueRange expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Zero is part of each result: -87 to -10 ends at 0, and the reversed 5 and 3 give 0 to 4. A top
  // of 1 is not left on the edge but goes on to 1.2. Limits that are not finite fall back to 0 to
  // 1.
  const Row rows[] = {
      {-30, 70, range(-40, 80)},
      {0, 87, range(0, 100)},
      {0, 0, range(0, 1)},
      {5, 3, range(0, 4)},
      {-87, -10, range(-100, 0)},
      {0, 1, range(0, 1.2)},
      {std::nan(""), 5, range(0, 1)},
      {0, inf, range(0, 1)},
      {std::nan(""), std::nan(""), range(0, 1)},
  };
  for (const auto& row : rows) {
    const ValueRange got = nice_value_range(row.lo, row.hi);
    // Multiples of a unit such as 0.2 are not exact in binary, so the ends are compared with a
    // small tolerance.
    EXPECT_NEAR(got.min, row.expected.min, 1e-12) << row.lo << " " << row.hi;
    EXPECT_NEAR(got.max, row.expected.max, 1e-12) << row.lo << " " << row.hi;
  }
}

TEST(NiceValueRange, stays_finite_near_the_largest_double) {
  // Rounding this outwards would pass the largest double, about 1.8e308, and give infinity. The
  // end is kept exactly as given instead, on either side of zero.
  const double huge = 1.7e308;
  const ValueRange up = nice_value_range(0, huge);
  EXPECT_EQ(up.max, huge);
  const ValueRange down = nice_value_range(-huge, 0);
  EXPECT_EQ(down.min, -huge);
  EXPECT_TRUE(std::isfinite(align_axis_top(up).max));
}

// The bottom is never moved, only the top: -50 to 150 ends at 160, and a tenth of that range gives
// the same result at a tenth of the size. A top that already fits, like 100, stays.
TEST(AlignAxisTop, raises_the_top_until_every_five_to_ten_unit_divides) {
  EXPECT_EQ(align_axis_top(range(-50, 150)), range(-50, 160));
  EXPECT_EQ(align_axis_top(range(-5, 15)), range(-5, 16));
  EXPECT_EQ(align_axis_top(range(0, 100)), range(0, 100));
  EXPECT_NEAR(align_axis_top(range(0, 1.5)).max, 1.6, 1e-12);
}

TEST(AnnotationExtent, spans_the_data_and_the_items_settled_on_a_tick) {
  // A value line at 95 over data from -30 to 70.
  const ChartData data = make(ChartKind::clustered, {{"A", {-30.0, 70.0}}});
  // The line at 95 lies above the data's 70 and widens the range. The result equals what
  // align_axis_top gives for -50 to 150.
  EXPECT_EQ(annotation_extent(data, with({{Annotation::Value{95, 0}}})), range(-50, 160));
  EXPECT_EQ(annotation_extent(make(ChartKind::clustered, {{"A", {0.0, 87.0}}}),
                              with({{Annotation::Value{95, 0}}})),
            range(0, 100));
  // The line is level with the highest value here and adds nothing to the span, yet the range is
  // still rounded and aligned, to the 16 seen for -5 to 15 above.
  EXPECT_EQ(annotation_extent(make(ChartKind::clustered, {{"A", {-3.0, 12.0}}}),
                              with({{Annotation::Value{12, 0}}})),
            range(-5, 16));
  // A 100 % chart spans shares: the mark at 1 gives 0 to 1.2.
  const auto percent = annotation_extent(make(ChartKind::stacked100, {{"A", {3.0, 5.0}}}),
                                         with({{Annotation::Hundred{}}}));
  ASSERT_TRUE(percent);
  EXPECT_EQ(percent->min, 0);
  EXPECT_NEAR(percent->max, 1.2, 1e-12);
  // With no annotations there is no extent, which differs from a range of 0 to 0.
  EXPECT_EQ(annotation_extent(data, Style{}), std::nullopt);
}

TEST(AutoValueAxis, is_automatic_unless_the_chart_needs_a_range) {
  const ChartData data = make(ChartKind::clustered, {{"A", {-30.0, 70.0}}, {"B", {5.0, 300.0}}});
  // An empty result leaves the axis automatic.
  EXPECT_EQ(auto_value_axis(data, Style{}), std::nullopt);
  EXPECT_EQ(auto_value_axis(data, with({{Annotation::Value{95, 0}}})),
            annotation_extent(data, with({{Annotation::Value{95, 0}}})));

  // Series on a second axis: the nice range without them (no tick alignment).
  Style second;
  // Series B with its 300 moves to the second axis, so the range covers just A's -30 to 70.
  second.axes.second = {1};
  EXPECT_EQ(auto_value_axis(data, second), range(-40, 80));
  Style cut;
  // A cut needs a known range even without annotations. Both series count here, so -30 to 300
  // becomes -100 to 400.
  cut.axes.cut = Break{10, 200, 0.1};
  EXPECT_EQ(auto_value_axis(data, cut), range(-100, 400));

  // The steps add up to 100, 120 and 90, so the axis has to clear 120, more than any single value,
  // and ends at 150.
  ChartData waterfall = make(ChartKind::waterfall, {{"S", {100.0, 20.0, -30.0}}});
  EXPECT_EQ(auto_value_axis(waterfall, Style{}), range(0, 150));
}

TEST(ValueAxisRange, splits_the_series_between_the_two_axes) {
  const ChartData data = make(ChartKind::line, {{"A", {-30.0, 70.0}}, {"B", {0.0, 87.0}}});
  Axes axes;
  axes.second = {1};
  // A stays on the primary axis and B, index 1, goes to the second; each gets the nice range of
  // its own values.
  EXPECT_EQ(value_axis_range(data, axes, std::nullopt, std::nullopt),
            std::make_pair(range(-40, 80), range(0, 100)));
  axes.second_scale = NumberPair{5, 6};
  // A range passed in replaces the primary axis's own, and the second axis takes the scale set in
  // the axes.
  EXPECT_EQ(value_axis_range(data, axes, range(1, 2), std::nullopt),
            std::make_pair(range(1, 2), range(5, 6)));
  // The scale of 5 to 6 is still set, but a range passed for the second axis goes before it.
  EXPECT_EQ(value_axis_range(data, axes, std::nullopt, range(7, 8)).second, range(7, 8));
}

TEST(AnnotationHeadroom, keeps_room_right_of_upright_charts) {
  const ChartData line = make(ChartKind::line, {{"A", {1.0, 2.0, 3.0}}});
  // The expected value must be a float: 0.13 as a double is a different number, and EXPECT_EQ
  // compares exactly.
  EXPECT_EQ(annotation_headroom(line, with({{Annotation::Average{0}}})), 0.13f);
  ChartData bars = line;
  bars.kind = ChartKind::bar_clustered;
  EXPECT_EQ(annotation_headroom(bars, with({{Annotation::Average{0}}})), 0.0f);
  EXPECT_EQ(annotation_headroom(line, with({{Annotation::Cagr{0, 2, 0}}})), 0.0f);

  ChartData stacked = make(ChartKind::stacked, {{"A", {1.0, 2.0, 3.0}}, {"B", {1.0, 1.0, 1.0}}});
  EXPECT_EQ(annotation_headroom(stacked, with({{Annotation::SeriesCagr{0, 2}}})), 0.13f);
  // With one more category the growth rates from 0 to 2 no longer end at the last one, and no room
  // is kept for them.
  stacked.categories.push_back("C3");
  EXPECT_EQ(annotation_headroom(stacked, with({{Annotation::SeriesCagr{0, 2}}})), 0.0f);
}

TEST(LargestBubbleSize, is_never_zero) {
  ChartData data = make(ChartKind::bubble, {{"A", {1.0, 2.0, 3.0}}});
  // Without sizes the result is the smallest normal positive double, so dividing by it is not a
  // division by zero.
  EXPECT_EQ(largest_bubble_size(data), std::numeric_limits<double>::min());
  // The size that is not a number is passed over and does not spoil the maximum of 4 and 9.
  data.scatter = ScatterData{{}, {4.0, std::nan(""), 9.0}, {}, {}};
  EXPECT_EQ(largest_bubble_size(data), 9.0);
}

}  // namespace
}  // namespace chart::axis_tests
