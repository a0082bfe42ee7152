// The data point under a position, per family (points from the chart frame's top-left corner).
#include <algorithm>
#include <cmath>

#include "chart/label_layout.h"
#include "chart/numbers.h"
#include "chart/values.h"
#include "chart/waterfall.h"
#include "kinds/families.h"

namespace chart::kinds_detail {

namespace {

// Turns a position in the chart back into the series and category or point it lands on. The bar,
// line and area lookups rebuild the plot geometry through frame_of, which scales the plot box to
// chart units and attaches the value scale. The line lookup takes its points from
// line_series_points, which is also open to the rest of the chart code. The scatter lookup needs
// no frame, since its markers already carry centres and radii. A position that meets nothing
// yields an empty result.
struct Frame {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
  ValueScale scale;
  bool ok = false;
};

// The plot box is stored as fractions of the chart: x 0.1 in a chart 400 wide gives left 40.
// Without a box ok stays false and the scale is unset, so callers test ok before they use anything
// else.
Frame frame_of(const ChartPlot& plot, const ChartData& data, bool swap) {
  Frame f;
  if (!plot.plot_box) return f;
  f.left = static_cast<double>(plot.plot_box->x) * plot.width;
  f.top = static_cast<double>(plot.plot_box->y) * plot.height;
  f.width = static_cast<double>(plot.plot_box->w) * plot.width;
  f.height = static_cast<double>(plot.plot_box->h) * plot.height;
  const auto [lo, hi] = value_extent(data);
  f.scale = value_scale(plot, plot.width, plot.height, data.categories.size(), lo, hi, swap);
  f.ok = true;
  return f;
}

// Gives a distance from the minimum end of the value axis, not a chart coordinate. With a scale
// from 0 to 50 over a length of 200, the value 20 gives 80. An empty range gives 0 instead of a
// division by zero.
double value_position(const Frame& f, double v) {
  const double span = f.scale.maximum - f.scale.minimum;
  return span > 0 ? f.scale.value_length * (v - f.scale.minimum) / span : 0.0;
}

}  // namespace

std::optional<PointHit> bar_point_at(const ChartPlot& plot, const ChartData& original, double x,
                                     double y) {
  const PlotFamily family = family_of(original.kind);
  const bool bars = family.horizontal();
  // The series index in a waterfall hit refers to the series that waterfall_bars returns, while
  // the family is still read from the original kind.
  const ChartData data =
      family.family() == FamilyKind::waterfall ? waterfall_bars(original) : original;
  const Frame f = frame_of(plot, data, bars);
  if (!f.ok || data.categories.empty()) return std::nullopt;
  // Category and value coordinates of the position.
  const double along_cat = bars ? y - f.top : x - f.left;
  // Chart y grows downward, so the value distance of a column is measured up from the bottom edge;
  // horizontal bars measure from the left.
  const double along_val = bars ? x - f.left : (f.top + f.height) - y;
  const double n = std::max<double>(static_cast<double>(data.series.size()), 1);
  const double g = plot.gap ? *plot.gap / 100.0 : 0.8;
  const bool stacks = family.stacked();
  const double m = stacks ? 1.0 : plot.overlap ? *plot.overlap / 100.0 : 0.0;
  // Width of a whole cluster in bar widths: three series give 3 without overlap and 3 - 2 * 0.5 =
  // 2 at an overlap of 50.
  const double t = n - (n - 1) * m;
  // A band holds the cluster plus the gap, both in bar widths: a band of 76 with t = 3 and a gap
  // of 0.8 gives bars 20 wide.
  const double bar = f.scale.band / (g + t);
  for (std::size_t c = 0; c < data.categories.size(); ++c) {
    const double centre = (static_cast<double>(c) + 0.5) * f.scale.band;
    double pos = 0;
    double neg = 0;
    for (std::size_t s = 0; s < data.series.size(); ++s) {
      // A hidden series in a cluster can be skipped at once because the slots depend on s alone.
      // In a stack it must still move the running sum, so its check comes after that.
      if (s < plot.series_looks.size() && plot.series_looks[s].hidden && !stacks) continue;
      const double v = series_value(data, s, c).value_or(0.0);
      if (!std::isfinite(v)) continue;
      double lo = 0;
      double hi = 0;
      double cc = centre;
      if (stacks) {
        // Positive and negative values pile up separately from zero: 3, -2, 4 cover 0 to 3, 0 to
        // -2 and 3 to 7.
        double& run = v >= 0 ? pos : neg;
        lo = value_position(f, run);
        hi = value_position(f, run + v);
        run += v;
      } else {
        // Centre of the bar for series s. With t = 3, bars of 20, no overlap and a band centre of
        // 38, the three bars are centred at 18, 38 and 58.
        cc = centre - t * bar / 2 + bar / 2 + static_cast<double>(s) * bar * (1 - m);
        // Bars start at zero, or at the nearest end of the scale when zero lies outside it. The
        // inner max keeps the upper bound from falling below the lower one, which std::clamp
        // requires.
        lo = value_position(
            f, std::clamp(0.0, f.scale.minimum, std::max(f.scale.minimum, f.scale.maximum)));
        hi = value_position(f, v);
      }
      if (s < plot.series_looks.size() && plot.series_looks[s].hidden) continue;
      // A zero value has no extent, so it is ruled out; otherwise a position exactly on the
      // baseline would hit it.
      if (std::abs(along_cat - cc) <= bar / 2 && along_val >= std::min(lo, hi) &&
          along_val <= std::max(lo, hi) && v != 0) {
        return PointHit{s, c};
      }
    }
  }
  return std::nullopt;
}

// Finds the line segment nearest to the position over all series, then reports whichever end of
// that segment is closer. Segments join neighbouring entries of line_series_points, so they run
// straight across missing values.
std::optional<PointHit> line_point_at(const ChartPlot& plot, const ChartData& data, double x,
                                      double y, double tolerance) {
  const Frame f = frame_of(plot, data, false);
  if (!f.ok) return std::nullopt;
  struct Best {
    std::size_t series;
    std::size_t category;
    double dist;
  };
  std::optional<Best> best;
  for (std::size_t s = 0; s < data.series.size(); ++s) {
    std::vector<std::pair<std::size_t, std::array<double, 2>>> points;
    for (const auto& p : line_series_points(plot, data, s))
      points.push_back({p.category, {p.x, p.y}});
    auto consider = [&](std::size_t category, double dist) {
      if (dist <= tolerance && (!best || dist < best->dist)) best = Best{s, category, dist};
    };
    // A lone point has no segment, so its own distance is tested.
    if (points.size() == 1) {
      consider(points[0].first, std::hypot(x - points[0].second[0], y - points[0].second[1]));
    }
    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
      const auto& p0 = points[k].second;
      const auto& p1 = points[k + 1].second;
      const double dx = p1[0] - p0[0];
      const double dy = p1[1] - p0[1];
      const double len2 = dx * dx + dy * dy;
      double u = 0;
      // Coinciding points would divide by zero; u then stays 0 and the distance is taken to the
      // first of them.
      if (len2 > 2.220446049250313e-16) {
        // Projects the position onto the segment and stops at its ends. From (0,0) to (10,0), the
        // position (4,3) gives u = 0.4 and a distance of 3.
        u = std::clamp(((x - p0[0]) * dx + (y - p0[1]) * dy) / len2, 0.0, 1.0);
      }
      const double dist = std::hypot(x - (p0[0] + u * dx), y - (p0[1] + u * dy));
      const double d0 = std::hypot(x - p0[0], y - p0[1]);
      const double d1 = std::hypot(x - p1[0], y - p1[1]);
      consider(d0 <= d1 ? points[k].first : points[k + 1].first, dist);
    }
  }
  if (!best) return std::nullopt;
  return PointHit{best->series, best->category};
}

std::optional<PointHit> area_point_at(const ChartPlot& plot, const ChartData& data, double x,
                                      double y) {
  const Frame f = frame_of(plot, data, false);
  if (!f.ok) return std::nullopt;
  if (!(x >= f.left && x <= f.left + f.width && y >= f.top && y <= f.top + f.height)) {
    return std::nullopt;
  }
  const std::size_t n = data.categories.size();
  // Categories run from edge to edge here, the first at the left and the last at the right, so a
  // single one spans no width. With five categories the middle of the frame is position 2.
  if (n < 2) return std::nullopt;
  const bool percent = family_of(data.kind).percent();
  // Category position in category units and the value under the position.
  const double position = (x - f.left) / f.width * static_cast<double>(n - 1);
  const double span = f.scale.maximum - f.scale.minimum;
  const double value = f.scale.minimum + ((f.top + f.height) - y) / f.height * span;
  // Band edges per category, series by series.
  std::vector<std::vector<std::array<double, 2>>> bands(data.series.size(),
                                                        std::vector<std::array<double, 2>>(n));
  for (std::size_t c = 0; c < n; ++c) {
    double total = 1;
    if (percent) {
      total = 0;
      for (std::size_t s = 0; s < data.series.size(); ++s) {
        total += std::abs(series_value(data, s, c).value_or(0.0));
      }
      // A category whose values are all zero would otherwise divide by zero.
      if (!(total > 0)) total = 1;
    }
    double run = 0;
    for (std::size_t s = 0; s < data.series.size(); ++s) {
      const double v = series_value(data, s, c).value_or(0.0) / total;
      bands[s][c] = {run, run + v};
      run += v;
    }
  }
  // Goes from the last series down, so on an edge shared by two bands the later series wins.
  for (std::size_t s = data.series.size(); s-- > 0;) {
    if (data.series[s].values.size() < 2) continue;
    for (std::size_t i = 0; i + 1 < n; ++i) {
      const double p0 = static_cast<double>(i);
      const double p1 = static_cast<double>(i + 1);
      if (position < p0 || position > p1) continue;
      const double t = (position - p0) / (p1 - p0);
      const double lower = bands[s][i][0] + t * (bands[s][i + 1][0] - bands[s][i][0]);
      const double upper = bands[s][i][1] + t * (bands[s][i + 1][1] - bands[s][i][1]);
      if (value >= std::min(lower, upper) && value <= std::max(lower, upper)) {
        // The nearer category is reported: position 2.3 gives category 2, and 2.5 already gives 3.
        return PointHit{s, t < 0.5 ? i : i + 1};
      }
      break;
    }
  }
  return std::nullopt;
}

std::optional<PointHit> scatter_point_at(const ChartPlot& plot, double tolerance, double x,
                                         double y) {
  if (!plot.scatter) return std::nullopt;
  const auto& markers = plot.scatter->markers;
  for (const auto& m : markers) {
    // A large bubble that contains the position wins before any nearness test: at a tolerance of 4
    // this applies to radii above 8.
    if (m.radius > 2 * tolerance && std::hypot(x - m.cx, y - m.cy) <= m.radius) {
      return PointHit{m.series, m.point};
    }
  }
  const ScatterMarker* best = nullptr;
  double best_gap = 0;
  for (const auto& m : markers) {
    const double d = std::hypot(x - m.cx, y - m.cy);
    if (d > m.radius + tolerance) continue;
    // Nearness counts from the rim, not the centre: a radius of 8 at distance 9 leaves a gap of 1
    // and beats a radius of 3 at distance 5. Inside a marker the gap is negative.
    if (best == nullptr || d - m.radius < best_gap) {
      best = &m;
      best_gap = d - m.radius;
    }
  }
  if (best == nullptr) return std::nullopt;
  return PointHit{best->series, best->point};
}

}  // namespace chart::kinds_detail

namespace chart {

std::vector<LineSeriesPoint> line_series_points(const ChartPlot& plot, const ChartData& data,
                                                std::size_t series) {
  std::vector<LineSeriesPoint> points;
  if (series >= data.series.size()) return points;
  const kinds_detail::Frame f = kinds_detail::frame_of(plot, data, false);
  if (!f.ok) return points;
  const auto& values = data.series[series].values;
  for (std::size_t c = 0; c < values.size() && c < data.categories.size(); ++c) {
    // Missing and non-finite values leave no point, so an index into the result is not a category;
    // each point carries its own.
    if (!values[c] || !std::isfinite(*values[c])) continue;
    points.push_back(
        LineSeriesPoint{c, f.left + (static_cast<double>(c) + 0.5) * f.scale.band,
                        f.top + f.height - kinds_detail::value_position(f, *values[c])});
  }
  return points;
}

}  // namespace chart
