#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "chart/annotation_layout.h"

namespace chart {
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
  for (int k = 0; k <= 10; ++k) tens.push_back(10.0 * k);
  EXPECT_EQ(tick_values_with_cut(0, 100, no_cut, true, 1, 200, 20), tens);
  EXPECT_EQ(tick_values_with_cut(0, 100, no_cut, true, 25, 200, 20),
            (std::vector<double>{0, 25, 50, 75, 100}));
  EXPECT_EQ(tick_values_with_cut(0, 100, Squeeze{30, 70, 40}, true, 10, 200, 20),
            (std::vector<double>{0, 10, 20, 30, 70, 80, 90, 100}));
  // A smallest distance that is not a number leaves the 50th of the span: 2, nice step 2.
  EXPECT_EQ(tick_values_with_cut(0, 100, no_cut, false, 0, 200,
                                 std::numeric_limits<double>::quiet_NaN())
                .size(),
            51U);
  EXPECT_TRUE(tick_values_with_cut(5, 4, no_cut, true, 1, 200, 20).empty());
  // A cut far wider than the drawn span: only the ticks either side of it.
  EXPECT_EQ(tick_values_with_cut(0, 1e12 + 200, Squeeze{100, 1e12, 22}, false, 0, 200, 20),
            (std::vector<double>{0, 50, 100, 1e12, 1e12 + 50, 1e12 + 100, 1e12 + 150, 1e12 + 200}));
}

}  // namespace
}  // namespace chart
