/*
 * Works out, in slide coordinates, the outlines of a chart's parts: the plot box, break marks,
 * bars, markers and stretches of lines. Rectangles built from two mapped corners go through
 * spanned, which orders them whichever way the axes run. Line regions start at line_point_region
 * or hit_regions_for_slice and end in path_stretch_outline, which walks the stretch there and
 * back. The functions keep no state, and a part that does not exist gives none or an empty list.
 * The last function builds the drag handles, first converting the data when the chart has a second
 * value axis.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "chart/axis.h"
#include "chart/overlay_outlines.h"
#include "chart/values.h"

namespace chart {

namespace {

// The least span value_break_band divides by, so an axis whose ends are equal does not divide by
// zero.
constexpr double outline_tiny_span = std::numeric_limits<double>::epsilon();  // 2^-52
constexpr double marker_half = 3;
constexpr double break_mark_along = 3.5;  // the mark's half size along the category axis
constexpr double break_mark_across = 4;   // and along the value axis

// Takes any two opposite corners and returns left, top, right, bottom in order.
OutlineRect spanned(std::pair<double, double> a, std::pair<double, double> b) {
  return {std::min(a.first, b.first), std::min(a.second, b.second), std::max(a.first, b.first),
          std::max(a.second, b.second)};
}

// The offset of a category coordinate from the plot's start along the category axis.
double category_offset(const PlotFrame& frame, double n, double coordinate) {
  const double length = frame.horizontal ? frame.height : frame.width;
  const double shift = frame.categories_on_edges ? -1.0 : -0.5;
  // Coordinates count from 1. With four categories on a length of 200, category 1 lies at 0.5 *
  // 200 / 4 = 25, the middle of its slot; on edges there are three gaps, so category 1 lies at 0
  // and category 4 at 200. The lower limit of 1 keeps a single category from dividing by zero.
  const double slots = frame.categories_on_edges ? std::max(n - 1, 1.0) : std::max(n, 1.0);
  return (coordinate + shift) * length / slots;
}

// With explicit positions the last one, rounded, gives the total, so gaps between positions count
// too; otherwise it is the plain number of categories.
double frame_category_total(const PlotFrame& frame) {
  if (!frame.category_positions.empty())
    return std::max(std::round(frame.category_positions.back()), 1.0);
  return static_cast<double>(frame.category_count);
}

// The slide rectangle between two category offsets and two value offsets from the axes' starts.
OutlineRect plot_rect(const PlotFrame& frame, double along0, double along1, double value0,
                      double value1) {
  // In a horizontal chart values run right from the left edge and categories run down from the
  // top. Otherwise values run up from the bottom, hence the subtraction below.
  if (frame.horizontal) {
    const double top = frame.top;
    return spanned({frame.left + value0, top + along0}, {frame.left + value1, top + along1});
  }
  const double bottom = frame.top + frame.height;
  return spanned({frame.left + along0, bottom - value0}, {frame.left + along1, bottom - value1});
}

// k counts from 0 and coordinates from 1, so without a stored position category 0 stands at 1.
double frame_category_position(const PlotFrame& frame, std::uint64_t k) {
  if (k < frame.category_positions.size()) return frame.category_positions[k];
  return static_cast<double>(k + 1);
}

}  // namespace

// A plot being dragged wins over a stored one, and that over the frame. Pies get the largest
// centred square: a frame 300 by 200 at left 0 gives a side of 200 starting at 50.
OutlineRect plot_box(const OutlineChart& chart) {
  if (chart.dragged_plot) return *chart.dragged_plot;
  if (chart.stored_plot) return *chart.stored_plot;
  const PlotFrame& f = chart.frame;
  if (!chart.pie_group) return {f.left, f.top, f.left + f.width, f.top + f.height};
  const double side = std::isnan(f.height) ? f.width : std::min(f.width, f.height);
  const double left = f.left + (f.width - side) / 2;
  const double top = f.top + (f.height - side) / 2;
  return {left, top, left + side, top + side};
}

std::optional<OutlineRect> value_break_band(const OutlineChart& chart) {
  const PlotFrame& f = chart.frame;
  if (!f.value_break) return std::nullopt;
  const double n = frame_category_total(f);
  const double value_length = f.horizontal ? f.width : f.height;
  const double per_unit =
      value_length / std::max(std::abs(f.value_max - f.value_min), outline_tiny_span);
  const auto& cut = *f.value_break;
  // From 0.5 to n + 0.5 covers all slots in full. Across the values the band is only room high,
  // because the axis shows squeezed values and the cut takes up just that much there.
  return plot_rect(f, category_offset(f, n, 0.5), category_offset(f, n, n + 0.5),
                   (cut.from - f.value_min) * per_unit,
                   (cut.from + cut.room - f.value_min) * per_unit);
}

// The mark stands halfway between category k and the next, so the last category has none.
std::optional<OutlineRect> category_break_box(const OutlineChart& chart, std::uint64_t k) {
  const PlotFrame& f = chart.frame;
  if (!(k + 1 < f.category_count)) return std::nullopt;
  const double middle = (frame_category_position(f, k) + frame_category_position(f, k + 1)) / 2;
  const double low = std::min(f.value_min, f.value_max);
  const double high = std::max(f.value_min, f.value_max);
  // The mark sits at value 0, or at the nearer end of the axis when 0 is outside its range; low
  // and high are ordered first because clamp needs that.
  const auto [x, y] = plot_position(f, middle, std::clamp(0.0, low, high));
  // The half sizes belong to the axes, not to x and y, so they swap when the chart is horizontal.
  const double half_x = f.horizontal ? break_mark_across : break_mark_along;
  const double half_y = f.horizontal ? break_mark_along : break_mark_across;
  return OutlineRect{x - half_x, y - half_y, x + half_x, y + half_y};
}

// Gives the first bar of the series in that category, or none when the category is out of range or
// the series has no bar there.
std::optional<OutlineRect> bar_rect(const OutlineChart& chart, std::uint64_t series,
                                    std::uint64_t category) {
  if (category >= chart.drawn.bars.size()) return std::nullopt;
  for (const GeometryBar& bar : chart.drawn.bars[category]) {
    if (bar.series != series) continue;
    return spanned(plot_position(chart.frame, bar.x0, bar.low),
                   plot_position(chart.frame, bar.x1, bar.high));
  }
  return std::nullopt;
}

std::vector<OutlineRect> series_bar_outline(const OutlineChart& chart, std::uint64_t series,
                                            std::uint64_t first, std::uint64_t last) {
  std::vector<OutlineRect> outline;
  // Must come before the size() - 1 below, which would wrap around for an empty list.
  if (chart.drawn.bars.empty()) return outline;
  // last is included and cut to the last category drawn. A first beyond it gives an empty outline.
  const std::uint64_t end = std::min<std::uint64_t>(last, chart.drawn.bars.size() - 1);
  for (std::uint64_t category = first; category <= end; ++category) {
    if (auto rect = bar_rect(chart, series, category)) outline.push_back(*rect);
  }
  return outline;
}

std::vector<OutlineRect> marker_boxes(const std::vector<KeyedPoint>& points, std::uint64_t key) {
  std::vector<OutlineRect> boxes;
  for (const auto& point : points) {
    if (point.key != key) continue;
    boxes.push_back({point.x - marker_half, point.y - marker_half, point.x + marker_half,
                     point.y + marker_half});
  }
  return boxes;
}

PointList points_of(const std::vector<KeyedPoint>& points) {
  PointList out;
  out.reserve(points.size());
  for (const auto& point : points)
    out.emplace_back(point.x, point.y);
  return out;
}

// Outlines the part of one path between parameters t0 and t1: both ends and the vertices between
// them are placed on the path, then joined there and back into a closed shape. Ends outside the
// path are dropped, and fewer than two points left give nothing.
PointList path_stretch_outline(const PlotFrame& frame,
                               const std::vector<std::vector<PathVertex>>& paths,
                               std::size_t series, double t0, double t1) {
  if (series >= paths.size() || paths[series].size() < 2) return {};
  const auto& path = paths[series];
  std::vector<double> parameters{t0};
  for (const auto& vertex : path) {
    if (t0 < vertex.t && vertex.t < t1) parameters.push_back(vertex.t);
  }
  parameters.push_back(t1);

  PointList forth;
  for (const double u : parameters) {
    for (std::size_t k = 0; k + 1 < path.size(); ++k) {
      const PathVertex& a = path[k];
      const PathVertex& b = path[k + 1];
      // Equal parameters make a vertical step that no stretch runs along.
      if (!(a.t < b.t) || u < a.t || u > b.t) continue;
      // Linear interpolation within the segment; the test above has made sure that the divisor is
      // above zero.
      const double share = (u - a.t) / (b.t - a.t);
      forth.push_back(plot_position(frame, a.category + share * (b.category - a.category),
                                    a.value + share * (b.value - a.value)));
      // A parameter on a shared vertex fits two segments, so stopping at the first keeps the point
      // from being added twice.
      break;
    }
  }
  if (forth.size() < 2) return {};
  // Three points A B C become A B C C B A A, a closed shape without area that lies on the line
  // itself.
  PointList outline = forth;
  outline.insert(outline.end(), forth.rbegin(), forth.rend());
  outline.push_back(forth.front());
  return outline;
}

std::vector<OutlineShape> hit_regions_for_slice(const OutlineChart& chart, std::size_t series,
                                                double from, double to) {
  if (series >= chart.drawn.lines.size()) return {};
  const std::vector<DataPoint>& points = chart.drawn.lines[series].points;
  if (from == to) {
    // A stretch without length is the line's point there, when the line has one.
    for (const DataPoint& p : points)
      if (p.first == from) return {PointList{plot_position(chart.frame, p.first, p.second)}};
  }
  // path_stretch_outline picks the path by series index, so the list is filled up to that index
  // with empty paths. A point's category serves as its parameter too.
  std::vector<std::vector<PathVertex>> paths(series + 1);
  for (const DataPoint& p : points)
    paths[series].push_back({p.first, p.first, p.second});
  PointList outline = path_stretch_outline(chart.frame, paths, series, from, to);
  if (outline.empty()) return {};
  return {std::move(outline)};
}

// The region reaches halfway to each neighbour: with points at 1, 2 and 3 the middle one covers
// 1.5 to 2.5 and the first 1 to 1.5. A lone point has no length and comes back as that single
// point.
std::vector<OutlineShape> line_point_region(const OutlineChart& chart, std::size_t row,
                                            std::size_t point) {
  if (row >= chart.drawn.lines.size()) return {};
  const std::vector<DataPoint>& points = chart.drawn.lines[row].points;
  if (point >= points.size()) return {};
  const double at = points[point].first;
  const double from = point == 0 ? at : (points[point - 1].first + at) / 2;
  const double to = point + 1 == points.size() ? at : (at + points[point + 1].first) / 2;
  return hit_regions_for_slice(chart, row, from, to);
}

// Without a second axis the chart is used as it is. Otherwise a copy gets data converted from the
// two axes' ranges, so the handles are built against the primary axis and the caller's chart stays
// unchanged.
std::optional<HandleModel> handle_model_on_primary(const LoadedChart& chart, const PlotFrame& frame,
                                                   double scale) {
  const auto& second = chart.style.axes.second;
  if (second.empty()) return build_handle_model(chart, frame, scale);
  const auto [primary, secondary] =
      value_axis_range(chart.data, chart.style.axes,
                       ValueRange{frame.value_min, frame.value_max, std::nullopt}, std::nullopt);
  LoadedChart on_primary = chart;
  on_primary.data = data_for_label_layout(chart.data, second, {primary.min, primary.max},
                                          {secondary.min, secondary.max});
  return build_handle_model(on_primary, frame, scale);
}

}  // namespace chart
