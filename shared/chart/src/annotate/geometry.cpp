// Series geometry in data coordinates and the anchors annotations attach to.
#include <algorithm>
#include <cmath>

#include "chart/annotate.h"
#include "chart/family.h"
#include "chart/layout.h"
#include "chart/numbers.h"
#include "chart/values.h"
#include "chart/waterfall.h"

namespace chart {

namespace {

// Floor for the divisor when values become shares. A category whose absolute values sum to zero is
// divided by this instead of by zero, so its shares come out as 0 rather than NaN.
constexpr double tiny = 2.220446049250313e-16;  // 2^-52
constexpr Rgb grey{128, 128, 128};

// A list that is too short, or empty, yields grey. Callers that need coordinates alone can
// therefore pass no colors.
Rgb color_at(const std::vector<Rgb>& colors, std::size_t i) {
  return i < colors.size() ? colors[i] : grey;
}

// Without a date position, category k is centred on k + 1, so the first category sits at 1 and its
// left edge at 0.5.
double position_at(const std::vector<double>& positions, std::size_t k) {
  return k < positions.size() ? positions[k] : static_cast<double>(k) + 1;
}

// Missing values add nothing. Absolute values keep positive and negative entries from cancelling
// out when the sum is used as a divisor.
double absolute_sum(const ChartData& data, std::size_t row) {
  double sum = -0.0;
  for (std::size_t s = 0; s < data.series.size(); ++s)
    if (auto v = series_value(data, s, row)) sum += std::fabs(*v);
  return sum;
}

// Each band starts where the previous one ended, on a single running sum per category. A negative
// value pulls that sum down instead of opening a second stack below zero: 3 followed by -1 gives
// bands 0 to 3 and 3 to 2. A missing value counts as 0, so a band has a point at each category.
void area_bands(const ChartData& data, const std::vector<Rgb>& colors, bool shares,
                SeriesGeometry& out) {
  const std::size_t rows = data.categories.size();
  std::vector<double> running(rows, 0.0);
  for (std::size_t s = 0; s < data.series.size(); ++s) {
    GeometryBand band{{}, color_at(colors, s)};
    for (std::size_t k = 0; k < rows; ++k) {
      double v = series_value(data, s, k).value_or(0.0);
      if (shares) v /= std::max(tiny, absolute_sum(data, k));
      band.points.push_back({out.positions[k], running[k], running[k] + v});
      running[k] += v;
    }
    out.areas.push_back(std::move(band));
  }
}

// The gap c is measured in bar widths, and one category is one unit wide. With two series and c =
// 0.5, w is 1 / 2.5 = 0.4, so the group at position 1 runs from 0.6 to 1.4 and leaves 0.2, half a
// bar, before the next group.
void clustered_bars(const ChartData& data, const std::vector<Rgb>& colors, double c,
                    SeriesGeometry& out) {
  const std::size_t count = data.series.size();
  // Counting at least one series keeps the divisor of w above zero when there are no series and
  // the gap is 0.
  const double shown = static_cast<double>(std::max<std::size_t>(count, 1));
  const double w = 1 / (c + shown);
  for (std::size_t k = 0; k < data.categories.size(); ++k) {
    const double m = out.positions[k] - shown * w / 2;
    std::vector<GeometryBar> bars;
    for (std::size_t j = 0; j < count; ++j) {
      const double v = series_value(data, j, k).value_or(0.0);
      bars.push_back({m + static_cast<double>(j) * w, m + static_cast<double>(j + 1) * w,
                      std::min(v, 0.0), std::max(v, 0.0), color_at(colors, j), j});
    }
    out.bars.push_back(std::move(bars));
  }
}

void line_points(const ChartData& data, const std::vector<Rgb>& colors, SeriesGeometry& out) {
  for (std::size_t s = 0; s < data.series.size(); ++s) {
    GeometryLine line{{}, color_at(colors, s)};
    // Missing values leave no point, so an index into points is not a category index.
    // annotation_anchor searches by x for this reason.
    for (std::size_t k = 0; k < data.categories.size(); ++k)
      if (auto v = series_value(data, s, k)) line.points.emplace_back(out.positions[k], *v);
    out.lines.push_back(std::move(line));
  }
}

void waterfall_columns_geometry(const ChartData& data, const std::vector<Rgb>& colors, double c,
                                SeriesGeometry& out) {
  // Half the column width: c = 0.5 gives h = 1/3, a column 2/3 wide.
  const double h = 0.5 / (c + 1);
  const std::vector<std::vector<double>> stacks = waterfall_totals(data);
  for (std::size_t k = 0; k < stacks.size(); ++k) {
    const double x = static_cast<double>(k) + 1;
    double above = 0, below = 0;
    std::vector<GeometryBar> bars;
    for (std::size_t i = 0; i < stacks[k].size(); ++i) {
      const double e = stacks[k][i];
      double low, high;
      if (e >= 0) {
        low = above;
        above += e;
        high = above;
      } else {
        high = below;
        below += e;
        low = below;
      }
      // The first two entries of a stack get no bar, but they must still go through the sums
      // above, because they set the level the visible bars start from. For the entries 10, 0, 4
      // the bar of entry 2 runs from 10 to 14.
      if (i < 2 || e == 0) continue;
      // Two neighbouring entries share one color: entries 2 and 3 take color 0, entries 4 and 5
      // take color 1. The last field holds the entry index here, not a series index.
      bars.push_back({x - h, x + h, low, high, color_at(colors, (i - 2) / 2), i});
    }
    out.bars.push_back(std::move(bars));
  }
}

void stacked_bars(const ChartData& data, const std::vector<Rgb>& colors, double c, bool shares,
                  SeriesGeometry& out) {
  const double h = 0.5 / (c + 1);
  for (std::size_t k = 0; k < data.categories.size(); ++k) {
    // Plain stacks divide by 1. For shares, the values 3 and -1 are divided by 4 and give bars 0
    // to 0.75 and -0.25 to 0.
    const double d = shares && !data.series.empty() ? std::max(tiny, absolute_sum(data, k)) : 1;
    double above = 0, below = 0;
    std::vector<GeometryBar> bars;
    for (std::size_t s = 0; s < data.series.size(); ++s) {
      const double t = series_value(data, s, k).value_or(0.0) / d;
      double low, high;
      // Positive and negative values grow away from zero on separate stacks, so a negative value
      // never covers a positive one. Zero goes on the upper stack as a flat bar.
      if (t >= 0) {
        low = above;
        above += t;
        high = above;
      } else {
        low = below + t;
        high = below;
        below += t;
      }
      const double x = out.positions[k];
      bars.push_back({x - h, x + h, low, high, color_at(colors, s), s});
    }
    out.bars.push_back(std::move(bars));
  }
}

}  // namespace

// The gap is a percentage of the bar width, held within 0 to 300. No value means that the chart's
// family has no default gap, and then a gap set in the style is ignored too.
std::optional<double> column_gap(const Style& style, ChartKind kind) {
  const std::optional<std::int32_t> default_gap = family_of(kind).default_gap();
  if (!default_gap) return std::nullopt;
  return std::clamp<double>(style.gap.value_or(*default_gap), 0, 300);
}

// An empty result means there is no date axis, and callers fall back to evenly spaced categories.
// Otherwise the first day sits at 1 and the others at 1 plus their distance in axis units, so a
// day three units later lands on 4.
std::vector<double> date_positions(const ChartData& data, bool dates_off) {
  const std::optional<DateAxisFacts> facts = detect_date_axis(data, dates_off);
  std::vector<double> positions;
  if (!facts || facts->days.empty()) return positions;
  const std::int64_t first = facts->days.front();
  for (std::int64_t day : facts->days)
    positions.push_back(1.0 + static_cast<double>(date_units_between(first, day, facts->unit)));
  return positions;
}

SeriesGeometry series_geometry(const ChartData& data, const Style& style,
                               const std::vector<Rgb>& colors) {
  const PlotFamily family = family_of(data.kind);
  const double c = column_gap(style, data.kind).value_or(0) / 100;

  SeriesGeometry out;
  const std::vector<double> dates = date_positions(data, style.axes.date.off);
  // Positions have to be filled before the drawing helpers run, since most of them read
  // out.positions by category index.
  for (std::size_t k = 0; k < data.categories.size(); ++k)
    out.positions.push_back(position_at(dates, k));

  const ValueLayout layout = value_layout(data.kind);
  // Areas are handled before the switch, whose default branch would turn any layout it does not
  // name into stacked bars.
  if (family.family() == FamilyKind::area) {
    area_bands(data, colors, layout == ValueLayout::area100, out);
    return out;
  }
  switch (layout) {
    case ValueLayout::clustered:
      clustered_bars(data, colors, c, out);
      break;
    case ValueLayout::line:
      line_points(data, colors, out);
      break;
    case ValueLayout::waterfall:
      waterfall_columns_geometry(data, colors, c, out);
      break;
    default:
      stacked_bars(data, colors, c, layout == ValueLayout::percent, out);
      break;
  }
  return out;
}

// Side 2 is the right edge of a bar and side 1 its middle; other values mean the left edge. No
// value is returned when the category or series has nothing drawn to attach to.
std::optional<DataPoint> annotation_anchor(const SeriesGeometry& geometry, const ChartData& data,
                                           std::size_t category, std::size_t series,
                                           std::uint8_t side) {
  if (category >= geometry.positions.size()) return std::nullopt;
  const double b = geometry.positions[category];
  const ValueLayout layout = value_layout(data.kind);
  if (layout == ValueLayout::line) {
    if (series >= geometry.lines.size()) return std::nullopt;
    // Points are matched by position with a small tolerance. A category whose value is missing
    // finds no match, and side plays no part on a line.
    for (const auto& point : geometry.lines[series].points)
      if (std::fabs(point.first - b) <= 1e-9) return point;
    return std::nullopt;
  }
  if (layout == ValueLayout::waterfall) {
    const WaterfallSteps steps = waterfall_steps(data);
    if (category >= steps.running.size() || category >= geometry.bars.size()) return std::nullopt;
    // The search starts from the category position, so a category without bars still gets an
    // anchor there. The height is the running total, and the series argument is not used for this
    // layout.
    double lo = b, hi = b;
    for (const auto& bar : geometry.bars[category]) {
      if (!std::isnan(bar.x0)) lo = std::min(lo, bar.x0);
      if (!std::isnan(bar.x1)) hi = std::max(hi, bar.x1);
    }
    const double x = side == 2 ? hi : side == 1 ? (lo + hi) / 2 : lo;
    return DataPoint{x, steps.running[category]};
  }
  if (category >= geometry.bars.size()) return std::nullopt;
  for (const auto& bar : geometry.bars[category]) {
    if (bar.series != series) continue;
    const double x = side == 2 ? bar.x1 : side == 1 ? (bar.x0 + bar.x1) / 2 : bar.x0;
    // A bar reaching below zero is anchored at its lower end, others at the top: -5 to 0 gives -5,
    // and 2 to 6 gives 6.
    return DataPoint{x, bar.low < 0 ? bar.low : bar.high};
  }
  return std::nullopt;
}

// The parameter end is the last category, not one past it, because each step also looks at a + 1.
// With first 0 and end 2 the pairs are 0 to 1 and 1 to 2. A pair lacking either anchor is left
// out, which leaves a break in the connector.
std::vector<std::pair<DataPoint, DataPoint>> connector_pairs(const SeriesGeometry& geometry,
                                                             const ChartData& data,
                                                             std::size_t series, std::size_t first,
                                                             std::size_t end) {
  std::vector<std::pair<DataPoint, DataPoint>> pairs;
  for (std::size_t a = first; a < end; ++a) {
    auto right = annotation_anchor(geometry, data, a, series, 2);
    auto left = annotation_anchor(geometry, data, a + 1, series, 0);
    if (right && left) pairs.emplace_back(*right, *left);
  }
  return pairs;
}

}  // namespace chart
