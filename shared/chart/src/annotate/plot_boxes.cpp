// Where a category, one series' segment and the marks of a scatter or bubble chart stand on the
// slide, for the handles and the overlay.
#include <algorithm>
#include <cmath>
#include <limits>

#include "chart/annotation_layout.h"
#include "chart/axis.h"
#include "chart/family.h"

namespace chart {

namespace {

// Lower bound for the axis spans bubble_marks divides by, so an axis whose two ends coincide does
// not cause a division by zero.
constexpr double epsilon = std::numeric_limits<double>::epsilon();

bool scatter_family(ChartKind kind) {
  return family_of(kind).family_group() == group_scatter;
}

// The box between two (category, value) corners, mapped and ordered.
TextBox mapped_box(const PlotFrame& frame, double c0, double v0, double c1, double v1) {
  // Either corner may map to the smaller coordinate, so x and y are ordered separately afterwards.
  const auto [x0, y0] = plot_position(frame, c0, v0);
  const auto [x1, y1] = plot_position(frame, c1, v1);
  return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

// The drawn points of each series: its line, else the top of its area band.
std::vector<std::vector<DataPoint>> point_lists(const SeriesGeometry& drawn) {
  std::vector<std::vector<DataPoint>> lists;
  for (const GeometryLine& line : drawn.lines)
    lists.push_back(line.points);
  // Bands are read only when there is no line at all, so a series drawn as both is not listed
  // twice.
  if (!lists.empty()) return lists;
  for (const GeometryBand& band : drawn.areas) {
    std::vector<DataPoint>& list = lists.emplace_back();
    for (const auto& [x, low, high] : band.points)
      list.emplace_back(x, high);
  }
  return lists;
}

}  // namespace

// Tries the bars of the category first and falls back to the drawn points. The result is empty for
// the scatter family and for a category where nothing is drawn.
std::optional<TextBox> category_box(const SeriesGeometry& drawn, ChartKind kind,
                                    const PlotFrame& frame, std::size_t category) {
  if (scatter_family(kind)) return std::nullopt;
  // A category without segments is not an early exit: it goes on to the lookup by position below.
  if (category < drawn.bars.size() && !drawn.bars[category].empty()) {
    const auto& segments = drawn.bars[category];
    double start = segments.front().x0, end = segments.front().x1;
    double low = segments.front().low, high = segments.front().high;
    for (const GeometryBar& bar : segments) {
      start = std::min(start, bar.x0);
      end = std::max(end, bar.x1);
      low = std::min(low, bar.low);
      high = std::max(high, bar.high);
    }
    // The box is stretched to include zero: segments from 2 to 5 give 0 to 5, and segments from -3
    // to -1 give -3 to 0.
    return mapped_box(frame, start, std::min(0.0, low), end, std::max(0.0, high));
  }
  // Without a listed position the categories count from 1, so category 2 stands at 3.
  const double position = category < frame.category_positions.size()
                              ? frame.category_positions[category]
                              : static_cast<double>(category) + 1;
  // The values drawn at the position, from the first list that has one to the first that then
  // has none.
  std::optional<double> largest;
  // If the lists hold nothing, 4, 7, nothing and 9 at the position, the result is 7, because the
  // search stops at the gap before the 9.
  for (const auto& list : point_lists(drawn)) {
    // Positions are doubles, so they are matched within a small tolerance instead of by equality.
    const auto match = std::ranges::find_if(
        list, [&](const DataPoint& p) { return std::fabs(p.first - position) <= 1e-9; });
    if (match == list.end()) {
      if (largest) break;
      continue;
    }
    largest = largest ? std::max(*largest, match->second) : match->second;
  }
  if (!largest) return std::nullopt;
  return mapped_box(frame, position - 0.25, 0, position + 0.25, std::max(0.0, *largest));
}

// Unlike category_box, this keeps the segment's own low and high without stretching to zero, and
// has no fallback to lines or areas: a series without a bar in the category gives no box.
std::optional<TextBox> point_box(const SeriesGeometry& drawn, ChartKind kind,
                                 const PlotFrame& frame, std::size_t series, std::size_t category) {
  if (kind == ChartKind::waterfall || scatter_family(kind)) return std::nullopt;
  if (category >= drawn.bars.size()) return std::nullopt;
  for (const GeometryBar& bar : drawn.bars[category]) {
    if (bar.series == series) return mapped_box(frame, bar.x0, bar.low, bar.x1, bar.high);
  }
  return std::nullopt;
}

// Marks come out in row order, but skipped rows leave no placeholder. The row stored in each mark
// is therefore the way back to the data, not its place in the returned list.
std::vector<BubbleMark> bubble_marks(const ChartData& data, const Style& style,
                                     const PlotFrame& frame) {
  const bool bubble = data.kind == ChartKind::bubble;
  const double largest = largest_bubble_size(data);
  // A scale of 0 counts as 100 percent; other values are held between 10 and 300.
  const double percent =
      style.scatter.scale == 0 ? 100.0 : std::clamp<double>(style.scatter.scale, 10, 300);
  const double value_length = frame.horizontal ? frame.width : frame.height;
  std::vector<BubbleMark> marks;
  const auto points = scatter_points(data);
  for (std::size_t row = 0; row < points.size(); ++row) {
    const ScatterPoint& point = points[row];
    if (!point.x || !point.y) continue;
    double radius = 3.5;
    if (bubble) {
      // Written as a negated comparison so that a NaN size is skipped along with zero and negative
      // ones.
      if (!point.size || !(*point.size > 0)) continue;
      const double f = *point.size / largest;
      // The square root makes the area follow the size, otherwise the diameter does. For size 25
      // with a largest of 100, g is 0.5 by area and 0.25 by diameter; in a 200 by 400 frame at 100
      // percent the radii are 12.5 and 6.25.
      const double g = style.scatter.diameter ? f : std::sqrt(f);
      radius = std::max(1.0, std::min(frame.width, frame.height) * 0.25 * percent / 100 * g * 0.5);
    }
    BubbleMark mark{0, 0, point.name, row, radius};
    // With its own x range the point is placed linearly on both axes: left 50, width 200 and a
    // range of 0 to 10 put x = 2.5 at 100. The y offset is subtracted from the bottom edge because
    // slide y grows downwards.
    if (frame.x_range) {
      const auto [x_min, x_max] = *frame.x_range;
      mark.x = frame.left +
               frame.width * (*point.x - x_min) / std::max(std::fabs(x_max - x_min), epsilon);
      mark.y = frame.top + frame.height -
               (*point.y - frame.value_min) * value_length /
                   std::max(std::fabs(frame.value_max - frame.value_min), epsilon);
    } else {
      std::tie(mark.x, mark.y) = plot_position(frame, *point.x, *point.y);
    }
    marks.push_back(std::move(mark));
  }
  return marks;
}

// Returns a copy, so the result does not depend on the list staying alive. Among equal radii the
// last mark wins.
std::optional<BubbleMark> largest_bubble(const std::vector<BubbleMark>& marks, ChartKind kind) {
  if (kind != ChartKind::bubble || marks.empty()) return std::nullopt;
  const BubbleMark* best = &marks.front();
  for (const BubbleMark& mark : marks)
    if (mark.radius >= best->radius) best = &mark;
  return *best;
}

}  // namespace chart
