// The outlines the overlay draws over a chart's elements and over one point's stretch of a line.
#include <gtest/gtest.h>

#include "chart/facts.h"
#include "chart/overlay_outlines.h"

namespace chart {
namespace {

// A plot 300 by 200 points at (0, 0) over four categories from 0 to 100.
OutlineChart four_columns() {
  // The expected numbers in these tests follow from this frame. A category is 300 / 4 = 75 points
  // wide, category position c stands at x = (c - 0.5) * 75, and value v stands at y = 200 - 2 * v.
  // Changing a number here shifts the expectations below.
  OutlineChart chart;
  chart.frame.width = 300;
  chart.frame.height = 200;
  chart.frame.value_max = 100;
  chart.frame.category_count = 4;
  return chart;
}

TEST(OverlayOutlines, a_pie_plot_is_the_centred_square_and_overrides_win) {
  OutlineChart chart = four_columns();
  EXPECT_EQ(plot_box(chart), (OutlineRect{0, 0, 300, 200}));
  // The square's side is the shorter plot side, 200, so it starts at (300 - 200) / 2 = 50. The
  // flag stays set below, which shows that a stored box replaces the square and a dragged box
  // replaces the stored one.
  chart.pie_group = true;
  EXPECT_EQ(plot_box(chart), (OutlineRect{50, 0, 250, 200}));
  chart.stored_plot = OutlineRect{1, 2, 3, 4};
  EXPECT_EQ(plot_box(chart), (OutlineRect{1, 2, 3, 4}));
  chart.dragged_plot = OutlineRect{5, 6, 7, 8};
  EXPECT_EQ(plot_box(chart), (OutlineRect{5, 6, 7, 8}));
}

TEST(OverlayOutlines, the_break_band_spans_all_categories_between_or_on_the_ticks) {
  OutlineChart chart = four_columns();
  EXPECT_EQ(value_break_band(chart), std::nullopt);
  // The band's lower edge is value 50, at 200 - 2 * 50 = 100. It is 20 points tall, not the 80
  // that the 40 units between 50 and 90 would take at 2 points each.
  chart.frame.value_break = ValueBreak{50, 90, 10};
  EXPECT_EQ(value_break_band(chart), (OutlineRect{0, 80, 300, 100}));
  // With the categories on the ticks, the first and last stand on the plot's edges, so the band
  // reaches half a slot, 50 points, past both sides.
  chart.frame.categories_on_edges = true;  // three slots of 100
  EXPECT_EQ(value_break_band(chart), (OutlineRect{-50, 80, 350, 100}));
}

TEST(OverlayOutlines, category_break_marks_stand_between_categories) {
  OutlineChart chart = four_columns();
  // Category 3 is the last one and has no next category to be parted from, so there is no mark.
  EXPECT_EQ(category_break_box(chart, 3), std::nullopt);
  // The border between the first two categories is at x = 75 and the axis at y = 200. The box is 7
  // wide and 8 tall, centred on that point.
  EXPECT_EQ(category_break_box(chart, 0), (OutlineRect{71.5, 196, 78.5, 204}));
}

TEST(OverlayOutlines, bars_and_markers) {
  OutlineChart chart = four_columns();
  // The outer lists stand for categories and the last number in a bar is its series. The second
  // category has no bars at all, and series 1 has a bar in the third one alone.
  chart.drawn.bars = {{GeometryBar{0.5, 1.0, 0, 50, {}, 0}},
                      {},
                      {GeometryBar{2.6, 3.0, 0, 20, {}, 0}, GeometryBar{3.0, 3.4, 0, 40, {}, 1}}};
  // Positions 0.5 to 1.0 map to x 0 to 37.5, and value 50 maps to y = 100.
  EXPECT_EQ(bar_rect(chart, 0, 0), (OutlineRect{0, 100, 37.5, 200}));
  EXPECT_EQ(bar_rect(chart, 1, 0), std::nullopt);
  EXPECT_EQ(bar_rect(chart, 0, 7), std::nullopt);
  // The range may run past the last category. The one bar of series 1 spans 3.0 to 3.4, which is x
  // 187.5 to 217.5, with its top at 200 - 2 * 40 = 120.
  EXPECT_EQ(series_bar_outline(chart, 1, 0, 9),
            (std::vector<OutlineRect>{{187.5, 120, 217.5, 200}}));
  // The end of the range is inclusive: the bars are those of categories 0 and 2, and the empty
  // category between adds no rectangle.
  EXPECT_EQ(series_bar_outline(chart, 0, 0, 2).size(), 2u);
  EXPECT_TRUE(series_bar_outline(OutlineChart{}, 0, 0, 2).empty());

  // The first number is the key, then x and y. A box reaches 3 points to each side of its point,
  // so (5, 5) gives 2 to 8.
  const std::vector<KeyedPoint> points{{10, 5, 5}, {11, 0, 0}, {10, 15, 5}};
  EXPECT_EQ(marker_boxes(points, 10), (std::vector<OutlineRect>{{2, 2, 8, 8}, {12, 2, 18, 8}}));
  EXPECT_TRUE(marker_boxes(points, 12).empty());
  EXPECT_EQ(points_of(points), (PointList{{5, 5}, {0, 0}, {15, 5}}));
}

TEST(OverlayOutlines, stretch_outlines_trace_the_path_forth_and_back) {
  const PlotFrame frame = four_columns().frame;
  // A vertex holds the path parameter, the category position and the value. Two vertices share the
  // parameter 1, so the value drops there from 100 to 50 without moving sideways.
  const std::vector<std::vector<PathVertex>> paths{{{0, 1, 0}, {1, 2, 100}, {1, 2, 50}, {2, 3, 50}},
                                                   {{0, 1, 0}}};
  const auto a = plot_position(frame, 1, 0);
  const auto b = plot_position(frame, 2, 100);
  // The outline goes a, b, then back b, a, and repeats a to close. At the stretch's end, t = 1,
  // the value is the one before the step, 100.
  EXPECT_EQ(path_stretch_outline(frame, paths, 0, 0, 1), (PointList{a, b, b, a, a}));
  // From before the path's start across the vertical step at t = 1: the parameter -1 lies on
  // no segment, each vertex inside the stretch gives a point, and 1.5 is read past the step.
  const auto outline = path_stretch_outline(frame, paths, 0, -1, 1.5);
  // Four points go forth, for t = 0, both vertices at 1, and 1.5. The same four come back, and the
  // first is repeated to close: 4 + 4 + 1 = 9.
  ASSERT_EQ(outline.size(), 9u);
  EXPECT_EQ(outline[0], a);
  EXPECT_EQ(outline[1], b);
  EXPECT_EQ(outline[3], plot_position(frame, 2.5, 50));
  EXPECT_EQ(outline[8], a);
  // Nothing is drawn for a stretch past the path's end, for a path with a single vertex, or for a
  // path index that doesn't exist.
  EXPECT_TRUE(path_stretch_outline(frame, paths, 0, 5, 6).empty());
  EXPECT_TRUE(path_stretch_outline(frame, paths, 1, 0, 1).empty());
  EXPECT_TRUE(path_stretch_outline(frame, paths, 2, 0, 1).empty());
}

TEST(OverlayOutlines, a_line_points_region_runs_halfway_to_its_neighbours) {
  OutlineChart chart = four_columns();
  chart.drawn.lines = {GeometryLine{{{1, 0}, {2, 100}, {3, 50}}}, GeometryLine{{{2, 40}}}};
  const auto at = [&](double c, double v) { return plot_position(chart.frame, c, v); };
  const auto region = [&](std::size_t row, std::size_t point) -> PointList {
    const std::vector<OutlineShape> shapes = line_point_region(chart, row, point);
    // Anything but a single point list becomes an empty list, so std::get can't throw and a wrong
    // shape shows up as a failed comparison.
    if (shapes.size() != 1 || !std::holds_alternative<PointList>(shapes[0])) return {};
    return std::get<PointList>(shapes[0]);
  };
  // The middle point: from halfway back (1.5, 50) through the point to halfway on (2.5, 75).
  EXPECT_EQ(region(0, 1), (PointList{at(1.5, 50), at(2, 100), at(2.5, 75), at(2.5, 75), at(2, 100),
                                     at(1.5, 50), at(1.5, 50)}));
  // The ends reach from the point itself; a single-point series is that point alone.
  EXPECT_EQ(region(0, 0).front(), at(1, 0));
  EXPECT_EQ(region(0, 0)[1], at(1.5, 50));
  EXPECT_EQ(region(0, 2).front(), at(2.5, 75));
  EXPECT_EQ(region(1, 0), (PointList{at(2, 40)}));
  EXPECT_TRUE(line_point_region(chart, 0, 3).empty());
  EXPECT_TRUE(line_point_region(chart, 2, 0).empty());
}

TEST(OverlayOutlines, handles_read_second_axis_values_on_the_first_axis_scale) {
  ChartData data;
  data.kind = ChartKind::line;
  data.categories = {"A", "B"};
  data.series = {{"Big", {{400}, {1000}}}, {"Small", {{5}, {10}}}};
  Style style;
  // This puts series 1, the small one, on the second value axis, while series 0 stays on the
  // first.
  style.axes.second = {1};
  Tag tag = chart_facts(data, style);
  const LoadedChart chart = build_loaded_chart(data, tag, ThemePalette{}, 14, nullptr);
  PlotFrame frame = four_columns().frame;
  frame.value_max = 1000;
  frame.category_count = 2;
  const auto model = handle_model_on_primary(chart, frame, 1);
  ASSERT_TRUE(model);
  ASSERT_EQ(model->chart.data.series.size(), 2u);
  EXPECT_EQ(model->chart.data.series[0].values, data.series[0].values);
  // The small series keeps its proportions and now reaches well into the big one's range.
  const auto& small = model->chart.data.series[1].values;
  // The values are scaled by a common factor, so 10 stays twice 5. An added offset would break
  // this ratio.
  EXPECT_DOUBLE_EQ(*small[1], 2 * *small[0]);
  EXPECT_GT(*small[1], 500);
  EXPECT_LE(*small[1], 1000);

  style.axes.second.clear();
  const LoadedChart plain =
      build_loaded_chart(data, chart_facts(data, style), ThemePalette{}, 14, nullptr);
  // With no series on a second axis there is nothing to convert, so the model's data must equal
  // the chart's data in full.
  EXPECT_EQ(handle_model_on_primary(plain, frame, 1)->chart.data, plain.data);
}

}  // namespace
}  // namespace chart
