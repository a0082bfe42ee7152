#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "chart/annotation_layout.h"

namespace chart::plot_frame_tests {
namespace {

PlotFrame frame(double width, double height, std::uint64_t categories, double min, double max) {
  PlotFrame f;
  f.left = 10;
  f.top = 20;
  f.width = width;
  f.height = height;
  f.category_count = categories;
  f.value_min = min;
  f.value_max = max;
  return f;
}

TEST(PlotFrame, PositionsFollowOrientationSlotsAndSqueeze) {
  struct Case {
    const char* name;
    PlotFrame f;
    double category, value;
    std::pair<double, double> want;
  };
  PlotFrame none = frame(100, 50, 0, 0, 10);
  PlotFrame ticks5 = frame(100, 50, 5, 0, 10);
  ticks5.categories_on_edges = true;
  PlotFrame ticks1 = frame(100, 50, 1, 0, 10);
  ticks1.categories_on_edges = true;
  PlotFrame bars = frame(100, 50, 2, 0, 10);
  bars.horizontal = true;
  PlotFrame broken = frame(100, 250, 1, 0, 250);
  broken.value_break = ValueBreak{100, 900, 50};
  PlotFrame flat = frame(100, 50, 1, 5, 5);
  const std::vector<Case> cases{
      {"no categories count as one slot", none, 1, 0, {60, 70}},
      {"on ticks: first on the left edge", ticks5, 1, 10, {10, 20}},
      {"on ticks: last on the right edge", ticks5, 5, 0, {110, 70}},
      {"on ticks with one category", ticks1, 1, 0, {10, 70}},
      {"bars: categories down, values right", bars, 2, 5, {60, 57.5}},
      {"inside the break", broken, 1, 500, {60, 270 - 125}},
      {"beyond the break", broken, 1, 1000, {60, 270 - 250}},
      {"below the break", broken, 1, 40, {60, 270 - 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [x, y] = plot_position(c.f, c.category, c.value);
    EXPECT_DOUBLE_EQ(x, c.want.first);
    EXPECT_DOUBLE_EQ(y, c.want.second);
  }
  // A value axis without a span does not divide by zero.
  const auto [x, y] = plot_position(flat, 1, 6);
  EXPECT_TRUE(std::isfinite(x) && std::isfinite(y));
}

TEST(PlotFrame, CompletionSetsTheCutWhenItsRoomFitsAndDatePositions) {
  ChartData data;
  data.kind = ChartKind::line;
  data.categories = {"2024-01-01", "2024-03-01", "2024-04-01"};
  data.series = {{"A", {1.0, 2.0, 3.0}}};
  Tag tag;
  tag.cut = Squeeze{30, 70, 0.1};
  const PlotFrame done = complete_plot_frame(frame(100, 100, 3, 0, 200), data, tag);
  EXPECT_EQ(done.value_break, (ValueBreak{30, 70, 20}));
  EXPECT_EQ(done.category_positions, (std::vector<double>{1, 3, 4}));

  // A room of 40 or more does not fit into a cut 40 wide: no break. Dates switched off: no
  // positions, replacing the frame's old ones.
  tag.cut = Squeeze{30, 70, 0.2};
  tag.style.axes.date.off = true;
  PlotFrame old = frame(100, 100, 3, 0, 200);
  old.value_break = ValueBreak{1, 2, 0.5};
  old.category_positions = {1, 2, 5};
  const PlotFrame plain = complete_plot_frame(old, data, tag);
  EXPECT_FALSE(plain.value_break);
  EXPECT_TRUE(plain.category_positions.empty());
}

TEST(PlotFrame, CutMarkOnTheAxisIsShortAndFlat) {
  // Two slots of 100 points; the axis mark has no width: rise 2, half length 3.
  const auto strokes = cut_mark_strokes(frame(200, 100, 2, 0, 100), 0.5, 0, 50);
  const double y = 20 + 100 - 50;
  EXPECT_EQ(strokes[0], (PointList{{7, y + 1.5 + 1}, {13, y + 1.5 - 1}}));
  EXPECT_EQ(strokes[1], (PointList{{7, y - 1.5 + 1}, {13, y - 1.5 - 1}}));
  // A whole slot: w 100, rise 9 (cut at 9), half length 53.
  const auto wide = cut_mark_strokes(frame(200, 100, 2, 0, 100), 1, 1, 50);
  EXPECT_EQ(wide[0], (PointList{{60 - 53, y + 1.5 + 4.5}, {60 + 53, y + 1.5 - 4.5}}));
}

TEST(PlotFrame, TickValuesLeaveOutTheInsideOfTheCut) {
  const Squeeze no_cut{0, 0, 0};
  // 100 fixed steps are too many: the automatic step is max(100 / 50, 100 / 200 x 20) = 10.
  std::vector<double> tens;
  for (int k = 0; k <= 10; ++k)
    tens.push_back(10.0 * k);
  EXPECT_EQ(tick_values_with_cut(0, 100, no_cut, true, 1, 200, 20), tens);
  EXPECT_EQ(tick_values_with_cut(0, 100, no_cut, true, 25, 200, 20),
            (std::vector<double>{0, 25, 50, 75, 100}));
  EXPECT_EQ(tick_values_with_cut(0, 100, Squeeze{30, 70, 40}, true, 10, 200, 20),
            (std::vector<double>{0, 10, 20, 30, 70, 80, 90, 100}));
  // A smallest distance that is not a number leaves the 50th of the span: 2, nice step 2.
  EXPECT_EQ(
      tick_values_with_cut(0, 100, no_cut, false, 0, 200, std::numeric_limits<double>::quiet_NaN())
          .size(),
      51U);
  EXPECT_TRUE(tick_values_with_cut(5, 4, no_cut, true, 1, 200, 20).empty());
  // A cut far wider than the drawn span: only the ticks either side of it.
  EXPECT_EQ(tick_values_with_cut(0, 1e12 + 200, Squeeze{100, 1e12, 22}, false, 0, 200, 20),
            (std::vector<double>{0, 50, 100, 1e12, 1e12 + 50, 1e12 + 100, 1e12 + 150, 1e12 + 200}));
}

TEST(PlotFrame, CategoryAndPointBoxes) {
  // Two categories over -10..10 on a 100 x 50 plot at (10, 20): category c spans x 10 + (c -
  // 0.5) x 50, the value v stands at y 45 - 2.5 v.
  const PlotFrame f = frame(100, 50, 2, -10, 10);
  SeriesGeometry columns;
  columns.bars = {{GeometryBar{0.75, 1.0, 0, 10, {}, 0}, GeometryBar{1.0, 1.25, 0, 4, {}, 1}},
                  {GeometryBar{1.75, 2.0, -5, 0, {}, 0}}};
  EXPECT_EQ(category_box(columns, ChartKind::clustered, f, 0), (TextBox{22.5, 20, 47.5, 45}));
  EXPECT_EQ(category_box(columns, ChartKind::clustered, f, 1), (TextBox{72.5, 45, 85, 57.5}));
  EXPECT_EQ(point_box(columns, ChartKind::clustered, f, 1, 0), (TextBox{35, 35, 47.5, 45}));
  EXPECT_FALSE(point_box(columns, ChartKind::clustered, f, 1, 1));
  EXPECT_FALSE(point_box(columns, ChartKind::clustered, f, 0, 2));
  EXPECT_FALSE(point_box(columns, ChartKind::waterfall, f, 0, 0));
  EXPECT_FALSE(category_box(columns, ChartKind::scatter, f, 0));

  // Lines: the values at the position from the first list holding one to the first that then
  // holds none; all negative gives a box of no height on the axis.
  SeriesGeometry lines;
  lines.lines = {GeometryLine{{{1, 3}, {2, -2}}}, GeometryLine{{{1, 6}}},
                 GeometryLine{{{1, 9}, {2, 7}}}};
  EXPECT_EQ(category_box(lines, ChartKind::line, f, 0), (TextBox{22.5, 22.5, 47.5, 45}));
  EXPECT_EQ(category_box(lines, ChartKind::line, f, 1), (TextBox{72.5, 45, 97.5, 45}));
  EXPECT_FALSE(category_box(lines, ChartKind::line, f, 4));
  SeriesGeometry areas;
  areas.areas = {GeometryBand{{{1, 0, 4}, {2, 0, 8}}}};
  EXPECT_EQ(category_box(areas, ChartKind::area, f, 1), (TextBox{72.5, 25, 97.5, 45}));
}

TEST(PlotFrame, BubbleMarksAndTheLargest) {
  ChartData data;
  data.kind = ChartKind::bubble;
  data.categories = {"a", "b", "c", "d", "e"};
  data.series = {{"Y", {10.0, 20.0, 30.0, std::nullopt, 40.0}}};
  data.scatter = ScatterData{{0.0, 50.0, 100.0, 10.0, 20.0}, {4.0, 16.0, 16.0, 9.0, 0.0}, {}, {}};
  PlotFrame f = frame(200, 100, 0, 0, 50);
  f.x_range = NumberPair{0, 100};
  Style style;
  // Area sizing: a quarter of 100 x sqrt(s / 16) x 0.5; the row without y and the size-0 row left
  // out, the row index kept.
  const auto marks = bubble_marks(data, style, f);
  ASSERT_EQ(marks.size(), 3U);
  EXPECT_EQ(marks[0], (BubbleMark{10, 100, "a", 0, 6.25}));
  EXPECT_EQ(marks[1], (BubbleMark{110, 80, "b", 1, 12.5}));
  EXPECT_EQ(marks[2].row, 2U);
  EXPECT_EQ(largest_bubble(marks, ChartKind::bubble)->row, 2U);  // a tie goes to the later
  // Diameter sizing at scale 400 (cut to 300); a scale of 5 is raised to 10 but never below 1 pt.
  style.scatter.diameter = true;
  style.scatter.scale = 400;
  EXPECT_DOUBLE_EQ(bubble_marks(data, style, f)[0].radius, 25 * 3 * 0.25 * 0.5);
  style.scatter.scale = 5;
  EXPECT_DOUBLE_EQ(bubble_marks(data, style, f)[0].radius, 1);
  // Sizes all missing: no marks, no largest. A scatter chart's marks are 3.5 pt, none largest.
  ChartData sizeless = data;
  sizeless.scatter->sizes = {};
  EXPECT_TRUE(bubble_marks(sizeless, Style{}, f).empty());
  EXPECT_FALSE(largest_bubble({}, ChartKind::bubble));
  sizeless.kind = ChartKind::scatter;
  const auto dots = bubble_marks(sizeless, Style{}, f);
  ASSERT_EQ(dots.size(), 4U);
  EXPECT_EQ(dots[3].radius, 3.5);
  EXPECT_FALSE(largest_bubble(dots, ChartKind::scatter));
  // Without an x range the row goes through the plot mapping.
  f.x_range.reset();
  f.category_count = 100;
  EXPECT_EQ(bubble_marks(sizeless, Style{}, f)[1].x, plot_position(f, 50, 20).first);
}

}  // namespace
}  // namespace chart::plot_frame_tests
