// The families' plot descriptions (series looks and chart settings) and their hit tests.
#include <gtest/gtest.h>

#include "chart/family.h"
#include "chart/layout.h"
#include "layout_support.h"

namespace chart::plot_tests {
namespace {

using K = ChartKind;
using R = ThemeColorRef;

// Series s holds the value 10 + s in each category, so series 0 is 10, 10, 10 and series 1 is 11,
// 11, 11. No value is negative or missing, and no scatter block is filled in, so a test that needs
// either has to add it to the returned data.
ChartData series_data(K kind, std::size_t count, std::size_t categories = 3) {
  ChartData data;
  data.kind = kind;
  for (std::size_t c = 0; c < categories; ++c)
    data.categories.push_back("C" + std::to_string(c));
  for (std::size_t s = 0; s < count; ++s) {
    data.series.push_back(
        ChartSeries{"S" + std::to_string(s),
                    std::vector<std::optional<double>>(categories, 10.0 + static_cast<double>(s))});
  }
  return data;
}

// Asks the family for its plot directly instead of going through layout_with_other as frame()
// below does. The series looks can therefore be indexed by the data's own series numbers, which
// the tests on `other` rely on.
ChartPlot plot_of(K kind, std::size_t series, const Style& style = {}) {
  return family_of(kind).plot(series_data(kind, series), test::theme(), style, 10);
}

TEST(SeriesLooks, ColoursShadesAndContrast) {
  // Seven series are one more than the six accents, so the colours start again: index 5 takes
  // accent 6 and index 6 takes accent 1.
  for (K kind : {K::clustered, K::line, K::area, K::scatter, K::pie}) {
    const ChartPlot plot = plot_of(kind, 7);
    ASSERT_EQ(plot.series_looks.size(), 7U);
    EXPECT_EQ(plot.series_looks[6].colour, (R{R::Kind::accent, 1}));
    EXPECT_EQ(plot.series_looks[5].colour, (R{R::Kind::accent, 6}));
  }
  Style style;
  // The first three paints lie outside the accepted ranges and show how they are held: step 9 ends
  // at step 5, slot 0 becomes slot 1 and slot 14 becomes slot 10. Paint slots count from 1 while
  // the theme array counts from 0, which is why slot 5 is compared with theme()[4].
  style.colors = {Paint{5, 9}, Paint{0, 1}, Paint{14, 0}, Paint{2, 0}, Paint{1, 0}};
  const ChartPlot plot = plot_of(K::clustered, 5, style);
  EXPECT_FLOAT_EQ(plot.series_looks[0].brightness,
                  corvella::core::shade_steps(test::theme()[4])[5]);
  EXPECT_EQ(plot.series_looks[1].colour, (R{R::Kind::slot, 1}));
  EXPECT_FLOAT_EQ(plot.series_looks[1].brightness, 0.5F);  // black, step 1
  EXPECT_EQ(plot.series_looks[2].colour, (R{R::Kind::slot, 10}));
  EXPECT_FALSE(plot.series_looks[3].text_light);  // white: ratio 1
  EXPECT_TRUE(plot.series_looks[4].text_light);   // black: ratio 21
  // The Other series: dark 1 at step 3 for stacked columns and bars only.
  Style other;
  // With `other` at 3, series 0 to 2 stay on their own and index 3 is the first one inside Other.
  // Line and area plots ignore the setting and give index 3 its usual accent, 3 + 1 = 4.
  other.other = 3;
  EXPECT_EQ(plot_of(K::stacked, 5, other).series_looks[3].colour, (R{R::Kind::slot, 1}));
  EXPECT_EQ(plot_of(K::bar_stacked100, 5, other).series_looks[3].colour, (R{R::Kind::slot, 1}));
  EXPECT_EQ(plot_of(K::line, 5, other).series_looks[3].colour, (R{R::Kind::accent, 4}));
  EXPECT_EQ(plot_of(K::area, 5, other).series_looks[3].colour, (R{R::Kind::accent, 4}));
}

TEST(SeriesLooks, FamilyDifferences) {
  const ChartPlot line = plot_of(K::line, 2);
  EXPECT_EQ(line.series_looks[0].line_width, 2.25F);
  EXPECT_EQ(line.series_looks[0].label_place, LabelPosition::top);
  EXPECT_FALSE(line.gap);
  EXPECT_FALSE(line.overlap);
  const ChartPlot clustered = plot_of(K::clustered, 2);
  EXPECT_EQ(clustered.series_looks[0].label_place, LabelPosition::out_end);
  EXPECT_FALSE(clustered.series_looks[0].inside_light);
  EXPECT_EQ(clustered.gap, 80);
  EXPECT_EQ(clustered.overlap, 0);
  const ChartPlot stacked = plot_of(K::bar_stacked, 2);
  EXPECT_EQ(stacked.series_looks[0].label_place, LabelPosition::centre);
  // A centred label lies on the bar's fill, so it has to follow the contrast result of that fill.
  // Clustered labels stand beyond the bar's end, where the fill does not matter, and keep
  // inside_light false.
  EXPECT_EQ(stacked.series_looks[0].inside_light, stacked.series_looks[0].text_light);
  EXPECT_EQ(stacked.gap, 50);
  EXPECT_EQ(stacked.overlap, 100);
  EXPECT_TRUE(stacked.horizontal);
  Style gap;
  gap.gap = 150;
  EXPECT_EQ(plot_of(K::clustered, 2, gap).gap, 150);
  // A stored gap must not leak into a plot without bars: the line plot leaves the field empty even
  // when the style carries 150.
  EXPECT_FALSE(plot_of(K::line, 2, gap).gap);
  EXPECT_EQ(plot_of(K::area, 2).series_looks[0].marker, 7);
  EXPECT_EQ(plot_of(K::scatter, 2).series_looks[0].marker, 5);
}

TEST(PlotSettings, ScaleNegativesAndAnnotationRoom) {
  Style fixed;
  fixed.axis = NumberPair{-5, 50};
  const ChartPlot with_axis = plot_of(K::clustered, 2, fixed);
  EXPECT_EQ(with_axis.scale, (ValueRange{-5, 50, std::nullopt}));
  ChartData negative = series_data(K::line, 2);
  // One negative value in one series is enough to set the flag; the other five values stay at 10
  // and 11.
  negative.series[1].values[1] = -3.0;
  EXPECT_TRUE(family_of(K::line).plot(negative, test::theme(), Style{}, 10).negatives);
  EXPECT_FALSE(plot_of(K::line, 2).negatives);
  Style second;
  // The list holds series indices, so this puts the second of the two series on the second axis.
  // That alone raises the annotation room from 0 to 2 and gives the plot a second range.
  second.axes.second = {1};
  const ChartPlot two_axes = plot_of(K::clustered, 2, second);
  EXPECT_EQ(two_axes.annotation_room, 2);
  EXPECT_TRUE(two_axes.second_range);
  EXPECT_EQ(plot_of(K::clustered, 2).annotation_room, 0);
  // Scatter and bubble plots have no category axis and carry their x range.
  const ChartPlot bubble =
      family_of(K::bubble).plot(family_of(K::bubble).sample_sheet(), test::theme(), Style{}, 10);
  ASSERT_TRUE(bubble.scatter);
  EXPECT_FALSE(bubble.date_axis);
  EXPECT_DOUBLE_EQ(bubble.scatter->x_range.max, 15);
  EXPECT_EQ(bubble.scatter->size_range, (ValueRange{30, 150, std::nullopt}));
  ChartData no_sizes = family_of(K::bubble).sample_sheet();
  // The scatter block stays and just its sizes go. The size range then falls back to 0 to 1, so
  // later code still has a range with a span to work with.
  no_sizes.scatter->sizes.clear();
  EXPECT_EQ(family_of(K::bubble).plot(no_sizes, test::theme(), Style{}, 10).scatter->size_range,
            (ValueRange{0, 1, std::nullopt}));
}

// A plot on a 400 x 200 chart whose plot box is the whole chart.
ChartPlot frame(const ChartData& data) {
  // The box is in fractions of the chart and is replaced after the layout has run, so the hit
  // tests can use plain chart coordinates: y is 200 at the bottom of the value scale and 0 at its
  // top. The tests set value_scale themselves for the same reason.
  ChartPlot plot = layout_with_other(data, test::theme(), Style{}, test::sizes(400, 200));
  plot.plot_box = Box{0, 0, 1, 1};
  return plot;
}

TEST(HitTests, LineAreaScatterAndBars) {
  // Line: values 0 and 100 on a 0..120 scale over two categories (centres at 100 and 300).
  ChartData line;
  line.kind = K::line;
  line.categories = {"a", "b"};
  line.series = {ChartSeries{"s", {0.0, 100.0}}};
  ChartPlot plot = frame(line);
  plot.value_scale = ValueRange{0, 100, std::nullopt};
  const PlotFamily lines = family_of(K::line);
  // The line runs from (100, 200) to (300, 0), so (200, 100) lies on it at the same distance from
  // both points, and the tie goes to the earlier one.
  EXPECT_EQ(lines.point_at(plot, line, 200, 100, 2)->point, 0U);  // halfway: the first point
  EXPECT_EQ(lines.point_at(plot, line, 301, 0, 2)->point, 1U);    // beyond the last point
  // This spot is 40 above the line vertically, about 28 measured square to it, far outside the
  // tolerance of 2.
  EXPECT_FALSE(lines.point_at(plot, line, 200, 60, 2));
  line.series[0].values = {std::nullopt, 50.0};
  EXPECT_EQ(lines.point_at(plot, line, 300, 101, 2)->point, 1U);  // one point
  // Area: a band from 0 to 10 over three categories; a point halfway belongs to the right.
  ChartData area;
  area.kind = K::area;
  area.categories = {"a", "b", "c"};
  area.series = {ChartSeries{"s", {10.0, 10.0, 10.0}}};
  ChartPlot bands = frame(area);
  bands.value_scale = ValueRange{0, 20, std::nullopt};
  const PlotFamily areas = family_of(K::area);
  // The three area categories stand at x 0, 200 and 400, so x 100 is the midpoint of the first
  // two. The value 10 on a 0 to 20 scale lies at y 100 and the band fills y 100 to 200, which is
  // why y 150 hits and y 50 misses.
  EXPECT_EQ(areas.point_at(bands, area, 100, 150, 0)->point, 1U);
  EXPECT_EQ(areas.point_at(bands, area, 99, 150, 0)->point, 0U);
  EXPECT_FALSE(areas.point_at(bands, area, 100, 50, 0));
  EXPECT_FALSE(areas.point_at(bands, area, 500, 150, 0));
  // Scatter: two markers at the same distance from their edges; the earlier wins.
  ChartPlot points;
  points.scatter = ScatterPlot{};
  points.scatter->markers = {ScatterMarker{10, 10, 2, 0, 0}, ScatterMarker{20, 10, 2, 1, 5}};
  const PlotFamily scatter = family_of(K::scatter);
  // Both markers are 5 away with radius 2, so their edges are 3 away, within the tolerance of 4.
  // The hit reports the numbers stored in the marker: the next check returns point 5 although
  // `line` has two values.
  EXPECT_EQ(scatter.point_at(points, line, 15, 10, 4), (PointHit{0, 0}));
  EXPECT_EQ(scatter.point_at(points, line, 19, 10, 0.5), (PointHit{1, 5}));
  EXPECT_FALSE(scatter.point_at(points, line, 15, 30, 4));
  // Clustered columns: two series over one category.
  ChartData bars;
  bars.kind = K::clustered;
  bars.categories = {"a"};
  bars.series = {ChartSeries{"x", {50.0}}, ChartSeries{"y", {100.0}}};
  ChartPlot cols = frame(bars);
  cols.value_scale = ValueRange{0, 100, std::nullopt};
  const PlotFamily columns = family_of(K::clustered);
  // Band 400, gap 0.8, two bars: each 400 / 2.8 wide, the cluster centred at 200.
  EXPECT_EQ(columns.point_at(cols, bars, 200 - 70, 150, 0), (PointHit{0, 0}));
  // Each bar is about 142.9 wide, so the cluster runs from 57.1 to 342.9 and the bars meet at 200.
  // The second bar has the full height and is hit at y 10; the first covers y 100 to 200, so y 50
  // misses it, and x 10 lies in the gap.
  EXPECT_EQ(columns.point_at(cols, bars, 200 + 70, 10, 0), (PointHit{1, 0}));
  EXPECT_FALSE(columns.point_at(cols, bars, 200 - 70, 50, 0));
  EXPECT_FALSE(columns.point_at(cols, bars, 10, 150, 0));
}

}  // namespace
}  // namespace chart::plot_tests

namespace chart::plot_tests {
namespace {

TEST(PlotSettings, GapHeldToTheGapCommandsRange) {
  // The style may hold a number outside the range; the plot is where it is limited to 0 to 300,
  // and a value inside passes through unchanged.
  for (auto [stored, held] : {std::pair{-100, 0}, std::pair{900, 300}, std::pair{150, 150}}) {
    Style style;
    style.gap = stored;
    EXPECT_EQ(family_of(ChartKind::clustered)
                  .plot(family_of(ChartKind::clustered).sample_sheet(), test::theme(), style, 10)
                  .gap,
              held);
  }
}

}  // namespace
}  // namespace chart::plot_tests
