// Annotation items, their order and texts, and the series geometry they stand on.
#include <gtest/gtest.h>

#include <cmath>

#include "chart/annotate.h"

#include "data_support.h"

namespace chart::annotate_tests {
namespace {

using testing::make;
using testing::with;

template <class T>
bool is(const Annotation& a) {
  return std::holds_alternative<T>(a.kind);
}

// Rates are fractions: 0.123 with one decimal prints as +12.3%. A zero change still gets a plus
// sign.
TEST(AnnotationTexts, write_growth_rates_and_differences) {
  EXPECT_EQ(percent_text(0.123, 1), "+12.3%");
  EXPECT_EQ(percent_text(0, 0), "+0%");
  EXPECT_EQ(percent_text(-0.25, 0), "-25%");
  struct Row {
    DifferenceMode mode;
    double from, to;
    std::string expected;
  };
  // The mode picks the divisor. From 50 to 75, percent divides the change by the start: 25 / 50 =
  // +50%. From 75 to 50, percent_back measures the start against the end: (75 - 50) / 50 = +50%. A
  // zero divisor reads n/a. Absolute is end minus start, so 1500 to 500 gives -1,000.
  const Row rows[] = {
      {DifferenceMode::percent, 0, 5, "n/a"},      {DifferenceMode::percent, 50, 75, "+50%"},
      {DifferenceMode::percent_back, 5, 0, "n/a"}, {DifferenceMode::percent_back, 75, 50, "+50%"},
      {DifferenceMode::absolute, 5, 5, "+0"},      {DifferenceMode::absolute, 1500, 500, "-1,000"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(difference_text(row.mode, row.from, row.to, 0, Magnitude::one), row.expected);
  // The magnitude scales the change before the decimals are applied: 2500 / 1000 = 2.5.
  EXPECT_EQ(difference_text(DifferenceMode::absolute, 0, 2500, 1, Magnitude::thousands), "+2.5");
  // Missing values are dropped rather than read as zero, so the result can be shorter than its
  // input.
  EXPECT_EQ(collect_values({1.0, std::nullopt, 3.0}), (std::vector<double>{1, 3}));
}

TEST(AnnotationList, keeps_what_applies_in_drawing_order) {
  const ChartData clustered = make(ChartKind::clustered, {{"A", {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}}});
  const Annotation difference{Annotation::Difference{2, 5, DifferenceMode::absolute, 0}};
  const Annotation level{Annotation::Level{1, 0}};
  const Annotation cagr{Annotation::Cagr{0, 2, 0}};
  // The input order is deliberately not the drawing order. The growth rate from 1 to 1 has no span
  // and the one to 9 leaves the six categories, so neither reaches the list; the break and the
  // names are not listed here either.
  const auto list = annotation_list(clustered, with({difference,
                                                     level,
                                                     cagr,
                                                     {Annotation::Break{}},
                                                     {Annotation::Names{}},
                                                     {Annotation::Cagr{1, 1, 0}},
                                                     {Annotation::Cagr{0, 9, 0}}}));
  EXPECT_EQ(list, (std::vector<Annotation>{level, cagr, difference}));

  const ChartData stacked = make(ChartKind::stacked, {{"A", {1.0, 2.0}}, {"B", {3.0, 4.0}}});
  const Annotation totals{Annotation::Totals{}};
  // The repeated totals collapse into one entry, which comes ahead of the average although it was
  // given after it.
  EXPECT_EQ(annotation_list(stacked, with({{Annotation::Average{0}}, totals, totals})),
            (std::vector<Annotation>{totals, {Annotation::Average{0}}}));
  // Totals need two stacked series; a clustered chart never shows them.
  EXPECT_TRUE(annotation_list(clustered, with({totals})).empty());
  // A series beyond 0 only on clustered and line charts.
  EXPECT_TRUE(annotation_list(stacked, with({{Annotation::Level{0, 1}}})).empty());
  // Annotations of second-axis series are left out.
  Style second = with({{Annotation::Level{0, 1}}});
  second.axes.second = {1};
  // Only the kind differs from the stacked chart, so the same two series now accept a level on
  // series 1 unless another rule excludes it.
  ChartData line = stacked;
  line.kind = ChartKind::line;
  EXPECT_TRUE(annotation_list(line, second).empty());
  // The counter-check: without the second axis the same level is kept, so the empty list above is
  // due to the axis alone.
  EXPECT_EQ(annotation_list(line, with({{Annotation::Level{0, 1}}})).size(), 1u);
}

TEST(AnnotationAppliesTo, follows_kind_and_indices) {
  const ChartData bubble = make(ChartKind::bubble, {{"A", {1.0}}});
  // A size legend needs a size above zero, and a partition needs two different points to define a
  // line.
  EXPECT_TRUE(annotation_applies_to({Annotation::SizeLegend{5}}, bubble));
  EXPECT_FALSE(annotation_applies_to({Annotation::SizeLegend{0}}, bubble));
  EXPECT_TRUE(annotation_applies_to({Annotation::Partition{{0, 0}, {1, 1}, Shade::none}}, bubble));
  EXPECT_FALSE(annotation_applies_to({Annotation::Partition{{1, 1}, {1, 1}, Shade::none}}, bubble));
  EXPECT_FALSE(annotation_applies_to({Annotation::Level{0, 0}}, bubble));
  // On a 100% chart the hundred line applies, while levels and category gaps do not.
  const ChartData percent = make(ChartKind::stacked100, {{"A", {1.0, 2.0}}});
  EXPECT_TRUE(annotation_applies_to({Annotation::Hundred{}}, percent));
  EXPECT_FALSE(annotation_applies_to({Annotation::Level{0, 0}}, percent));
  EXPECT_FALSE(annotation_applies_to({Annotation::Gap{0}}, percent));
  // A connector may start and end at the same category and series as long as its corners differ;
  // with equal corners it would have no length.
  const ChartData line = make(ChartKind::line, {{"A", {1.0, 2.0}}, {"B", {3.0, 4.0}}});
  EXPECT_TRUE(annotation_applies_to(
      {Annotation::Connector{0, 0, Corner::left, 0, 0, Corner::right}}, line));
  EXPECT_FALSE(
      annotation_applies_to({Annotation::Connector{0, 0, Corner::left, 0, 0, Corner::left}}, line));
  EXPECT_FALSE(annotation_applies_to({Annotation::SeriesConnector{0}}, line));
  // A value line at NaN has no place on the axis, so it is refused before any layout works with
  // it.
  EXPECT_FALSE(annotation_applies_to({Annotation::Value{std::nan(""), 0}}, line));
}

TEST(AnnotationItems, growth_rates_read_n_a_without_positive_ends) {
  struct Row {
    std::vector<std::optional<double>> values;
    Annotation::Cagr cagr;
    std::string expected;
  };
  // The rate is compound over the category distance: (121 / 100)^(1 / 2) - 1 = 10%. Taking the
  // reversed ends literally would give about -9.1%, so they are put in order first. Both ends must
  // be above zero, but a missing value between them does not matter.
  const Row rows[] = {
      {{100.0, 110.0, 121.0}, {0, 2, 0}, "+10.0%"},
      {{100.0, 110.0, 121.0}, {2, 0, 0}, "+10.0%"},  // drawn and computed from 0 to 2
      {{0.0, 110.0, 121.0}, {0, 2, 0}, "n/a"},
      {{100.0, 110.0, -5.0}, {0, 2, 0}, "n/a"},
      {{100.0, std::nullopt, 121.0}, {0, 2, 0}, "+10.0%"},
  };
  for (const auto& row : rows) {
    const auto items =
        chart_annotations(make(ChartKind::clustered, {{"A", row.values}}), with({{row.cagr}}));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, row.expected);
    // Positions are category indices plus one. The three points are the start, the middle that
    // carries the label, and the end.
    EXPECT_EQ(items[0].xs, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(items[0].label, (ItemLabel{ItemLabel::AtPoint{1, 1}}));
    // Only the far end has an arrowhead, which shows the direction of growth.
    EXPECT_EQ(items[0].line, (ItemLine{ItemLine::Arrows{false, true}}));
  }
}

TEST(AnnotationItems, stack_growth_rates_and_differences_in_lanes) {
  // Values rise by 10 per category, so the value at index i is 10 * (i + 1), which makes the
  // expected heights easy to trace.
  const ChartData data = make(ChartKind::clustered, {{"A", {10.0, 20.0, 30.0, 40.0, 50.0, 60.0}}});
  const auto items =
      chart_annotations(data, with({{Annotation::Difference{5, 2, DifferenceMode::percent, 0}},
                                    {Annotation::Level{1, 0}},
                                    {Annotation::Cagr{0, 2, 0}}}));
  ASSERT_EQ(items.size(), 3u);
  // The vertical unit is 7% of the largest value, here 4.2, so the spacing grows with the data.
  const double u = 0.07 * 60;
  EXPECT_TRUE(is<Annotation::Level>(items[0].annotation));
  // A level line runs half a slot past the first and last category: six categories stand at 1 to
  // 6, so it spans 0.5 to 6.5.
  EXPECT_EQ(items[0].xs, (std::vector<double>{0.5, 6.5}));
  EXPECT_EQ(items[0].ys, (std::vector<double>{20, 20}));
  EXPECT_EQ(items[0].text, "20");
  const AnnotationItem& cagr = items[1];
  const AnnotationItem& difference = items[2];
  // Labels are on: lift 2.4u, gap 2u.
  EXPECT_NEAR(cagr.ys[0], 10 + 2.4 * u, 1e-9);
  // Each end is lifted from its own column: 30 + 2.4 * 4.2 = 40.08 here and 20.08 at the start.
  // The line therefore slopes with the data.
  EXPECT_NEAR(cagr.ys[2], 30 + 2.4 * u, 1e-9);
  // The difference shares category 2 with the growth rate and must clear it. Its middle stands at
  // least 2.6 * 4.2 = 10.92 above 40.08, so at 51 or higher.
  EXPECT_GE(difference.ys[1], cagr.ys[2] + 2.6 * u - 1e-9);
  // The difference keeps its direction: it starts at category 5 and ends at category 2.
  EXPECT_EQ(difference.xs.front(), 6);
  EXPECT_EQ(difference.xs.back(), 3);
  EXPECT_GE(difference.ys.back(), cagr.ys[2] + 0.6 * u - 1e-9);
  // From 60 at category 5 to 30 at category 2 is -50%. Unlike a growth rate, a difference is not
  // reordered, or the sign would flip.
  EXPECT_EQ(difference.text, "-50%");
  EXPECT_EQ(difference.line, (ItemLine{ItemLine::Arrows{false, true}}));

  // Chained growth rates are lifted alike; overlapping ones are stacked.
  const auto chained =
      chart_annotations(data, with({{Annotation::Cagr{0, 3, 0}}, {Annotation::Cagr{3, 5, 0}}}));
  ASSERT_EQ(chained.size(), 2u);
  // Both brackets touch category 3, one with its start and the other with its end. Equal heights
  // there make the chain read as one continuous line.
  EXPECT_NEAR(chained[0].ys[0], chained[1].ys[2], 1e-9);  // 3 to 5 is laid out first
  const auto stacked =
      chart_annotations(data, with({{Annotation::Cagr{0, 3, 0}}, {Annotation::Cagr{2, 5, 0}}}));
  // Sharing the span from 2 to 3 forces a second lane, at least 2.6 units above the higher end of
  // the first.
  EXPECT_GE(stacked[1].ys[0], std::max(stacked[0].ys[0], stacked[0].ys[2]) + 2.6 * u - 1e-9);
}

TEST(AnnotationItems, anchored_items_need_their_anchors) {
  const ChartData line =
      make(ChartKind::line, {{"A", {1.0, std::nullopt, 3.0}}, {"B", {2.0, 2.0, 2.0}}});
  // The level difference's anchor at category 1 of series A is missing: no item.
  EXPECT_TRUE(chart_annotations(
                  line, with({{Annotation::LevelDifference{1, 2, 0, 1, DifferenceMode::absolute}}}))
                  .empty());
  // The level difference runs from series A at category 0 to series B at category 2, both of which
  // have values. The connector skips over the missing category, since only its two ends need
  // anchors.
  const auto items = chart_annotations(
      line, with({{Annotation::LevelDifference{0, 2, 0, 1, DifferenceMode::absolute}},
                  {Annotation::Connector{0, 0, Corner::middle, 2, 0, Corner::middle}}}));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].text, "+1");
  // From 1 to 2, with the midpoint 1.5 added between the ends.
  EXPECT_EQ(items[0].ys, (std::vector<double>{1, 1.5, 2}));
  EXPECT_EQ(items[0].segments.size(), 2u);
  EXPECT_EQ(items[1].xs, (std::vector<double>{1, 3}));
  EXPECT_EQ(items[1].ys, (std::vector<double>{1, 3}));

  // The average of a line series is the mean of its present values.
  const auto average = chart_annotations(line, with({{Annotation::Average{0}}}));
  ASSERT_EQ(average.size(), 1u);
  // (1 + 3) / 2 = 2. Counting the missing value as zero would give 1.33.
  EXPECT_EQ(average[0].ys, (std::vector<double>{2, 2}));
  EXPECT_EQ(average[0].text, "Average 2");
}

TEST(AnnotationItems, totals_hundred_and_series_growth) {
  // Mixed signs and a zero are chosen so that the height of a stack and its sum differ, and so
  // that one series has no bar at category 1.
  const ChartData stacked = make(ChartKind::stacked, {{"A", {10.0, 0.0}}, {"B", {-2.0, 40.0}}});
  const auto items =
      chart_annotations(stacked, with({{Annotation::SeriesCagr{0, 1}}, {Annotation::Totals{}}}));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].text, "Totals");
  // The line follows the top of the positive stack while the texts give the sums: at category 0 it
  // stands at 10 but reads 10 - 2 = 8. Placing it at the sum would put the label inside the
  // column.
  EXPECT_EQ(items[0].ys, (std::vector<double>{10, 40}));
  EXPECT_EQ(items[0].label, (ItemLabel{ItemLabel::PerCategory{{"8", "40"}}}));
  // Only series B stands at category 1, and its start is negative.
  EXPECT_EQ(items[1].label, (ItemLabel{ItemLabel::PerBar{{"n/a"}, {1}, 2}}));

  const ChartData percent = make(ChartKind::stacked100, {{"A", {1.0}}});
  const auto hundred = chart_annotations(percent, with({{Annotation::Hundred{}}}));
  ASSERT_EQ(hundred.size(), 1u);
  // The hundred line needs a single point: the left edge of the first slot, at the share 1.
  EXPECT_EQ(hundred[0].xs, (std::vector<double>{0.5}));
  EXPECT_EQ(hundred[0].ys, (std::vector<double>{1}));
  EXPECT_EQ(hundred[0].label, (ItemLabel{ItemLabel::AtPoint{0, 3}}));
}

TEST(SeriesGeometry, lays_out_columns_lines_and_bands) {
  Style gap;
  // The gap is a percentage of one column's width. Three columns plus a gap of 100 share a slot of
  // width 1, so each takes 1 / (3 + 1) = 0.25 and the group spans 0.625 to 1.375.
  gap.gap = 100;
  const auto clustered = series_geometry(
      make(ChartKind::clustered, {{"A", {1.0}}, {"B", {-2.0}}, {"C", {3.0}}}), gap, {{1, 2, 3}});
  ASSERT_EQ(clustered.bars.size(), 1u);
  ASSERT_EQ(clustered.bars[0].size(), 3u);
  EXPECT_EQ(clustered.bars[0][0], (GeometryBar{0.625, 0.875, 0, 1, {1, 2, 3}, 0}));
  // A negative column keeps low below high, running from -2 up to 0. The palette has one colour
  // only, so series past its end fall back to grey.
  EXPECT_EQ(clustered.bars[0][1], (GeometryBar{0.875, 1.125, -2, 0, {128, 128, 128}, 1}));
  EXPECT_EQ(clustered.bars[0][2].x1, 1.375);

  const auto stacked = series_geometry(
      make(ChartKind::stacked, {{"A", {3.0}}, {"B", {-1.0}}, {"C", {2.0}}}), Style{}, {});
  // Positive and negative values stack separately. C starts at A's top of 3 and ends at 5, as if
  // B, which hangs from 0 to -1, were not there.
  ASSERT_EQ(stacked.bars[0].size(), 3u);
  EXPECT_EQ(std::make_pair(stacked.bars[0][0].low, stacked.bars[0][0].high),
            std::make_pair(0.0, 3.0));
  EXPECT_EQ(std::make_pair(stacked.bars[0][1].low, stacked.bars[0][1].high),
            std::make_pair(-1.0, 0.0));
  EXPECT_EQ(std::make_pair(stacked.bars[0][2].low, stacked.bars[0][2].high),
            std::make_pair(3.0, 5.0));
  const ChartData empty_percent =
      make(ChartKind::stacked100, {{"A", {std::nullopt}}, {"B", {std::nullopt}}});
  const auto percent = series_geometry(empty_percent, Style{}, {});
  // With every value missing the category's total is zero, and the shares must come out as 0
  // rather than as the NaN of 0 / 0.
  EXPECT_EQ(percent.bars[0][0].high, 0);

  const ChartData line = make(ChartKind::line, {{"A", {1.0, std::nullopt, 3.0}}});
  const auto lines = series_geometry(line, Style{}, {});
  EXPECT_TRUE(lines.bars.empty());
  // A missing value yields no point at all, so a point's index in the line is not its category
  // index. Anchors still have to be looked up by category, as the next two checks show.
  EXPECT_EQ(lines.lines[0].points, (std::vector<DataPoint>{{1, 1}, {3, 3}}));
  EXPECT_EQ(annotation_anchor(lines, line, 1, 0, 1), std::nullopt);
  EXPECT_EQ(annotation_anchor(lines, line, 2, 0, 1), (DataPoint{3, 3}));

  const auto bands =
      series_geometry(make(ChartKind::area100, {{"A", {1.0}}, {"B", {-3.0}}}), Style{}, {});
  ASSERT_EQ(bands.areas.size(), 2u);
  // Shares divide by the sum of absolute values, 1 + 3 = 4. Each triple holds the position, the
  // band's base and its end: B starts at A's 0.25 and goes down by 0.75 to -0.5. Unlike columns,
  // bands run on across signs.
  EXPECT_EQ(bands.areas[1].points[0], (std::array<double, 3>{1, 0.25, -0.5}));
}

TEST(SeriesGeometry, keeps_a_stored_gap_within_the_command_range) {
  Style style;
  style.gap = -100;  // would make the columns infinitely wide
  const ChartData one = make(ChartKind::clustered, {{"A", {1.0}}});
  const auto narrow = series_geometry(one, style, {});
  // The stored gap is raised to 0, so the single column fills its whole slot.
  EXPECT_EQ(narrow.bars[0][0].x0, 0.5);
  EXPECT_EQ(narrow.bars[0][0].x1, 1.5);
  style.gap = 100000;
  // A huge gap is cut down too: half a width of 0.125 means a column of 0.25 = 1 / (1 + 3), which
  // is a gap of 300.
  EXPECT_NEAR(series_geometry(one, style, {}).bars[0][0].x1 - 1, 0.125, 1e-12);
  // Line charts have no columns and so no gap, whatever the style stores. A style without a gap
  // falls back to the kind's default.
  EXPECT_EQ(column_gap(style, ChartKind::line), std::nullopt);
  EXPECT_EQ(column_gap(Style{}, ChartKind::stacked), 50);
}

TEST(SeriesGeometry, anchors_columns_and_waterfall_steps) {
  const ChartData clustered = make(ChartKind::clustered, {{"A", {-4.0, 0.0}}});
  const auto geometry = series_geometry(clustered, Style{}, {});
  EXPECT_EQ(annotation_anchor(geometry, clustered, 0, 0, 1)->second, -4);  // the outer end
  EXPECT_EQ(annotation_anchor(geometry, clustered, 1, 0, 1)->second, 0);
  // A category or series outside the data gives no anchor, so stored annotations can outlive the
  // rows they point at without an invalid lookup.
  EXPECT_EQ(annotation_anchor(geometry, clustered, 5, 0, 1), std::nullopt);
  EXPECT_EQ(annotation_anchor(geometry, clustered, 0, 3, 1), std::nullopt);

  ChartData waterfall = make(ChartKind::waterfall, {{"S", {100.0, 0.0, -30.0}}});
  const auto steps = series_geometry(waterfall, Style{}, {});
  ASSERT_EQ(steps.bars.size(), 3u);
  // A step of zero draws no bar, yet it still has an anchor at the running level, 100, in the
  // middle of its slot.
  EXPECT_TRUE(steps.bars[1].empty());
  EXPECT_EQ(annotation_anchor(steps, waterfall, 1, 0, 2), (DataPoint{2, 100}));
  // Half the column width at a gap of 50: the column takes 1 / 1.5 of the slot.
  const double h = 0.5 / 1.5;
  EXPECT_EQ(steps.bars[2][0], (GeometryBar{3 - h, 3 + h, 70, 100, {128, 128, 128}, 4}));
  // The step of -30 runs from 100 down to 70. Its right-hand anchor lies on the bar's right edge
  // at the level the step ends on, not at the top of the bar.
  EXPECT_EQ(annotation_anchor(steps, waterfall, 2, 0, 2), (DataPoint{3 + h, 70}));

  const ChartData two = make(ChartKind::clustered, {{"A", {1.0, 2.0, 3.0}}});
  const auto pairs = connector_pairs(series_geometry(two, Style{}, {}), two, 0, 0, 2);
  // Three categories have two neighbouring pairs to connect.
  EXPECT_EQ(pairs.size(), 2u);
}

}  // namespace
}  // namespace chart::annotate_tests
