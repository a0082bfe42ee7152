// Chart data copies, waterfall steps and stack values, annotation values, value extents, shares
// and slice angles.
#include <gtest/gtest.h>

#include <cmath>

#include "chart/data.h"
#include "chart/values.h"
#include "chart/waterfall.h"

#include "data_support.h"

namespace chart::values_tests {
namespace {

using testing::make;
using testing::Values;

// The lists are uneven on purpose: four categories, but A holds two values and B three. Reading a
// cell must never run past a short list, and copying must keep the gaps.
TEST(ChartData, reads_short_lists_and_scatter_rows_as_absent) {
  ChartData data = make(ChartKind::scatter, {{"A", {1.0, 2.0}}, {"B", {5.0, 6.0, 7.0}}}, 4);
  // Category 3 exists in the sheet but lies past the end of A's two values; series 2 does not
  // exist at all. Both read as absent, not as zero.
  EXPECT_EQ(series_value(data, 0, 3), std::nullopt);
  EXPECT_EQ(series_value(data, 2, 0), std::nullopt);
  EXPECT_EQ(clone_chart_data(data), data);

  // Without a scatter block: no x, no size, group 0, y from the first series.
  auto points = scatter_points(data);
  ASSERT_EQ(points.size(), 4u);
  EXPECT_EQ(points[1], (ScatterPoint{std::nullopt, 2.0, std::nullopt, "C1", "", 0}));

  // Each row takes its y from the series its group names. Row 0 is in group 1, so it reads B's
  // 5.0. Row 3 lies past the three listed groups and falls back to group 0.
  data.scatter = ScatterData{{0.5}, {}, {1, 2, 0}, {"first"}};
  points = scatter_points(data);
  EXPECT_EQ(points[0], (ScatterPoint{0.5, 5.0, std::nullopt, "C0", "first", 1}));
  EXPECT_EQ(points[1].y, std::nullopt);  // group 2 names no series
  EXPECT_EQ(points[1].x, std::nullopt);
  EXPECT_EQ(points[2].y, std::nullopt);  // series A is short
  EXPECT_EQ(points[3].group, 0u);
}

TEST(ChartData, folds_only_stacked_column_and_bar_data_into_other) {
  std::vector<ChartSeries> five;
  // Series i holds i in the first category and nothing in the second. Keeping two series folds 2 +
  // 3 + 4 into 9, while a category where no folded series has a value stays absent rather than
  // becoming 0.
  for (int i = 0; i < 5; ++i)
    five.push_back({"S" + std::to_string(i), {1.0 * i, std::nullopt}});
  const ChartData stacked = make(ChartKind::stacked, five);
  const ChartData folded = apply_other_setting(stacked, 2);
  ASSERT_EQ(folded.series.size(), 3u);
  EXPECT_EQ(folded.series[2].name, "Other");
  EXPECT_EQ(folded.series[2].values, (Values{9.0, std::nullopt}));
  EXPECT_EQ(apply_other_setting(make(ChartKind::clustered, five), 2).series.size(), 5u);
  EXPECT_EQ(apply_other_setting(make(ChartKind::bar_stacked100, five), 2).series.size(), 3u);
  // A limit of zero and a missing limit both mean no folding.
  EXPECT_EQ(apply_other_setting(stacked, 0), stacked);
  EXPECT_EQ(apply_other_setting(stacked, std::nullopt), stacked);
  // With as many series as the limit, nothing is left over, so no "Other" series is added.
  const ChartData two = make(ChartKind::stacked, {five[0], five[1]});
  EXPECT_EQ(apply_other_setting(two, 2), two);

  // Sums run in series order from -0.0.
  const ChartData small = make(
      ChartKind::stacked, {{"A", {1.0}}, {"B", {0.1}}, {"C", {0.2}}, {"D", {0.3}}, {"E", {-0.0}}});
  const ChartData other = data_with_other(small, 1);
  // The comparison is exact, so the order of addition matters: 0.1 + 0.2 + 0.3 gives
  // 0.6000000000000001 from the left, but 0.6 when 0.2 + 0.3 is added first.
  EXPECT_EQ(*other.series[1].values[0], ((-0.0 + 0.1) + 0.2) + 0.3 + -0.0);
  const ChartData zero =
      data_with_other(make(ChartKind::stacked, {{"A", {1.0}}, {"B", {-0.0}}}), 1);
  // An equality check cannot tell -0.0 from 0.0, so the sign bit is tested. A sum started from 0.0
  // would lose the sign, because 0.0 + -0.0 is 0.0.
  EXPECT_TRUE(std::signbit(*zero.series[1].values[0]));
}

TEST(WaterfallSteps, computes_running_totals_and_total_cells) {
  ChartData data = make(ChartKind::waterfall, {{"S", {100.0, 20.0, -30.0}}}, 4);
  // The pair is category first, then series. The sheet has no value there; the cell takes the
  // running total, 100 + 20 - 30 = 90, and does not add to it again.
  data.totals = {{3, 0}};
  const WaterfallSteps steps = waterfall_steps(data);
  EXPECT_EQ(steps.rows, (std::vector<std::vector<double>>{{100}, {20}, {-30}, {90}}));
  EXPECT_EQ(steps.running, (std::vector<double>{100, 120, 90, 90}));
  // A row starts with its bases and then holds the pieces stacked on them. The rise of 20 stands
  // on 100. The fall from 120 to 90 is a positive height of 30 on a base of 90, and the total
  // stands on zero.
  EXPECT_EQ(waterfall_totals(data), (std::vector<std::vector<double>>{{0, 0, 100, 0, 0, 0, 0, 0},
                                                                      {100, 0, 20, 0, 0, 0, 0, 0},
                                                                      {90, 0, 0, 0, 30, 0, 0, 0},
                                                                      {0, 0, 0, 0, 0, 0, 90, 0}}));
  EXPECT_EQ(waterfall_columns(data).series[0].values, (Values{100.0, 20.0, -30.0, 90.0}));

  // A bar is 10 wide for one series: 8 stacked, the data series and the flags.
  const ChartData bars = waterfall_bars(data);
  ASSERT_EQ(bars.series.size(), 10u);
  EXPECT_EQ(bars.series[0].name, "Base");
  EXPECT_EQ(bars.series[5].name, "Decrease below zero");
  EXPECT_EQ(bars.series[9].name, "Total (1)");
  // The flag series holds 1.0 where a cell is a total and nothing elsewhere. The bars carry the
  // marks this way, and their own totals list is empty.
  EXPECT_EQ(bars.series[9].values, (Values{std::nullopt, std::nullopt, std::nullopt, 1.0}));
  EXPECT_TRUE(bars.totals.empty());

  // Other kinds pass through waterfall_columns unchanged.
  ChartData line = data;
  line.kind = ChartKind::line;
  EXPECT_EQ(waterfall_columns(line), line);
}

TEST(WaterfallSteps, stack_values_split_at_zero_and_follow_series) {
  struct Row {
    ChartData data;
    std::size_t row;
    std::vector<double> expected;
  };
  ChartData both_totals =
      make(ChartKind::waterfall, {{"A", {10.0, 5.0, 0.0}}, {"B", {1.0, 2.0, 0.0}}});
  // When both series are totals in one row, each cell takes the sum of its own series: 10 + 5 = 15
  // for A and 1 + 2 = 3 for B.
  both_totals.totals = {{2, 0}, {2, 1}};
  ChartData one_total = make(ChartKind::waterfall, {{"A", {10.0, 0.0}}, {"B", {1.0, 5.0}}});
  // Only A is a total here. The running total is 11 and B's own 5 counts as part of it, so A's
  // cell gets the remaining 6.
  one_total.totals = {{1, 0}};
  // The first case falls from 20 to -30 and is split at zero into 20 and -30. The second runs from
  // -10 to -30, so it hangs from a base of -10. In the third, B's fall of 4 lowers the base from
  // 100 to 96, and the heights 10 and 4 stack above it. Two series give six cells: two bases and a
  // pair for each series.
  const Row rows[] = {
      {make(ChartKind::waterfall, {{"S", {20.0, -50.0}}}), 1, {0, 0, 0, 0, 20, -30, 0, 0}},
      {make(ChartKind::waterfall, {{"S", {-10.0, -20.0}}}), 1, {0, -10, 0, 0, 0, -20, 0, 0}},
      {make(ChartKind::waterfall, {{"A", {100.0, 10.0}}, {"B", {0.0, -4.0}}}),
       1,
       {96, 0, 10, 0, 4, 0}},
      {both_totals, 2, {0, 0, 15, 0, 3, 0}},
      {one_total, 1, {0, 0, 6, 0, 5, 0}},
  };
  for (const auto& row : rows)
    EXPECT_EQ(waterfall_totals(row.data)[row.row], row.expected);
  EXPECT_EQ(waterfall_steps(rows[2].data).running[1], 106);
  EXPECT_EQ(waterfall_steps(both_totals).running[2], 18);
  EXPECT_EQ(waterfall_steps(one_total).rows[1], (std::vector<double>{6, 5}));

  // The first row may itself be a total.
  ChartData first = make(ChartKind::waterfall, {{"S", {7.0}}});
  // Nothing comes before this row, so the total is 0 and the stored 7 is not used.
  first.totals = {{0, 0}};
  EXPECT_EQ(waterfall_steps(first).rows[0][0], 0);
  // No series: the bases carry the running total.
  EXPECT_EQ(waterfall_totals(make(ChartKind::waterfall, {}, 2))[1], (std::vector<double>(8, 0.0)));
}

TEST(AnnotationValues, follow_the_value_layout_of_the_kind) {
  const ChartData stacked = make(ChartKind::stacked, {{"A", {3.0}}, {"B", {-1.0}}});
  // The values net to 2, but the drawn stack reaches 3 above zero, so the top differs from the
  // other two lists.
  EXPECT_EQ(annotation_values(stacked, 0), (AnnotationValues{{2}, {3}, {2}}));
  ChartData percent = stacked;
  percent.kind = ChartKind::stacked100;
  EXPECT_EQ(annotation_values(percent, 0).tops, (std::vector<double>{1}));
  // With no positive value nothing rises above zero, so the top falls from the full height of 1 to
  // 0.
  percent.series = {{"A", {-3.0}}, {"B", {-1.0}}};
  EXPECT_EQ(annotation_values(percent, 0).tops, (std::vector<double>{0}));

  const ChartData clustered = make(ChartKind::clustered, {{"A", {3.0, -2.0}}, {"B", {5.0, -1.0}}});
  // Series 7 does not exist, so its own values read as zero, yet the tops still cover the whole
  // cluster: 5 in the first category, and 0 in the second, where both bars hang below zero.
  EXPECT_EQ(annotation_values(clustered, 7), (AnnotationValues{{0, 0}, {5, 0}, {0, 0}}));
  EXPECT_EQ(annotation_values(clustered, 0).values, (std::vector<double>{3, -2}));

  ChartData line = clustered;
  line.kind = ChartKind::line;
  // A line has no bar reaching back to zero, so its top is the point itself, even at -1.
  EXPECT_EQ(annotation_values(line, 1), (AnnotationValues{{5, -1}, {5, -1}, {5, -1}}));
  ChartData area = stacked;
  area.kind = ChartKind::area;
  EXPECT_EQ(annotation_values(area, 0), (AnnotationValues{{3}, {3}, {3}}));

  ChartData waterfall = make(ChartKind::waterfall, {{"S", {100.0, 20.0, -30.0}}}, 4);
  waterfall.totals = {{3, 0}};
  // In the third category the bar falls from 120 to 90: the level after it is 90, its upper edge
  // is 120 and its own change is -30.
  EXPECT_EQ(annotation_values(waterfall, 0),
            (AnnotationValues{{100, 120, 90, 90}, {100, 120, 120, 90}, {100, 20, -30, 90}}));
  ChartData negative_total = make(ChartKind::waterfall, {{"S", {-50.0}}}, 2);
  negative_total.totals = {{1, 0}};
  // A total of -50 hangs down from zero, so its upper edge is 0.
  EXPECT_EQ(annotation_values(negative_total, 0).tops[1], 0);

  EXPECT_EQ(annotation_values(make(ChartKind::stacked, {}), 0), AnnotationValues{});
  EXPECT_TRUE(kind_stacks(ChartKind::area100));
  EXPECT_FALSE(kind_stacks(ChartKind::line));
  EXPECT_TRUE(kind_stacks(ChartKind::waterfall));
}

TEST(ValueExtent, stacks_or_not_by_kind) {
  EXPECT_EQ(value_extent(make(ChartKind::clustered, {{"A", {3.0}}, {"B", {-2.0}}})),
            (std::pair<double, double>{-2, 3}));
  // Positive and negative values stack apart: 3 + 4 = 7 upwards and -2 - 1 = -3 downwards in
  // separate categories.
  EXPECT_EQ(value_extent(make(ChartKind::stacked, {{"A", {3.0, -2.0}}, {"B", {4.0, -1.0}}})),
            (std::pair<double, double>{-3, 7}));
  // The NaN is skipped, and zero belongs to the extent even though the one usable value is 3.
  EXPECT_EQ(value_extent(make(ChartKind::line, {{"A", {3.0, std::nan("")}}})),
            (std::pair<double, double>{0, 3}));
  ChartData waterfall = make(ChartKind::waterfall, {{"S", {100.0, 20.0, -30.0}}}, 4);
  waterfall.totals = {{3, 0}};
  // The extent follows the running level, which peaks at 120, not the largest single value of 100.
  EXPECT_EQ(value_extent(waterfall), (std::pair<double, double>{0, 120}));
}

TEST(ValueShare, measures_against_the_category_or_the_pie_series) {
  const ChartData clustered =
      make(ChartKind::clustered, {{"A", {-5.0, -1.0}}, {"B", {10.0, -2.0}}, {"C", {15.0}}});
  // The divisor is the sum of the positive values, 10 + 15 = 25, so -5 gives -0.2. The second
  // category has no positive value and therefore no share.
  EXPECT_DOUBLE_EQ(*value_share(clustered, 0, 0), -0.2);
  EXPECT_EQ(value_share(clustered, 0, 1), std::nullopt);
  EXPECT_EQ(value_share(clustered, 2, 1), std::nullopt);
  const ChartData pie = make(ChartKind::pie, {{"A", {1.0, 3.0, -4.0}}});
  // A pie measures along its one series instead of across a category: 3 / (1 + 3), with -4 left
  // out of the sum.
  EXPECT_DOUBLE_EQ(*value_share(pie, 0, 1), 0.75);
}

TEST(SliceAngles, share_the_circle_from_the_start_angle) {
  // The sum is 4, so the slices span 90 and 270 degrees. Angles run on past 360 without wrapping,
  // and the absent value keeps an empty slice at 450 so that slices still match categories.
  const auto slices = slice_angles(make(ChartKind::pie, {{"A", {1.0, 3.0, std::nullopt}}}), 90);
  EXPECT_EQ(slices, (std::vector<std::pair<double, double>>{{90, 180}, {180, 450}, {450, 450}}));
  // A zero sum leaves every slice empty at the start angle instead of dividing by zero.
  EXPECT_EQ(slice_angles(make(ChartKind::pie, {{"A", {0.0, 0.0}}}), 30),
            (std::vector<std::pair<double, double>>{{30, 30}, {30, 30}}));
  EXPECT_TRUE(slice_angles(make(ChartKind::pie, {}, 3), 0).empty());
}

TEST(AxisCopies, keep_drop_and_rescale_series) {
  const ChartData data = make(ChartKind::line, {{"A", {1.0, 2.0}}, {"B", {10.0, std::nullopt}}});
  // A series that is not kept has its values blanked but stays in the list, so series indices
  // remain valid. The unknown index 9 in the next check has no effect.
  EXPECT_EQ(data_keeping_series(data, {}).series[0].values, (Values{std::nullopt, std::nullopt}));
  EXPECT_EQ(data_keeping_series(data, {1, 9}).series[1].values, data.series[1].values);
  EXPECT_EQ(data_without_series(data, {1}).series[1].values, (Values{std::nullopt, std::nullopt}));
  EXPECT_EQ(data_for_label_layout(data, {}, {0, 1}, {0, 1}), data);
  // Series 1 moves from the scale 0 to 20 onto 0 to 100: 10 is halfway, so it becomes 50. The
  // absent value stays absent.
  const ChartData scaled = data_for_label_layout(data, {1}, {0, 100}, {0, 20});
  EXPECT_EQ(scaled.series[1].values, (Values{50.0, std::nullopt}));
  EXPECT_EQ(scaled.series[0].values, data.series[0].values);
  // A scale of no width still gives a finite result: 10 sits at its minimum and maps to 0. In the
  // next case the distance of 1 is divided by the machine epsilon for doubles, which stands in for
  // the zero width.
  const ChartData flat = data_for_label_layout(data, {1}, {0, 1}, {10, 10});
  EXPECT_DOUBLE_EQ(*flat.series[1].values[0], 0.0);
  const ChartData tiny =
      data_for_label_layout(make(ChartKind::line, {{"A", {1.0}}}), {0}, {0, 1}, {0, 0});
  EXPECT_DOUBLE_EQ(*tiny.series[0].values[0], 1 / 2.220446049250313e-16);
}

}  // namespace
}  // namespace chart::values_tests
