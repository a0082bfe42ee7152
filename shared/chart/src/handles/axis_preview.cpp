// The value-axis mapping of the handles and the preview of a proposed axis maximum.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "chart/axis_preview.h"
#include "chart/numbers.h"

namespace chart {
namespace {

// Converts pointer positions into axis values and shows how the chart would look with a different
// axis maximum. `axis_mapping` copies the frame's geometry, range and break into one record, and
// `mapped_axis_value` needs nothing but that record to turn a pointer into a value.
// `axis_handle_labels` takes the other direction: it puts the proposed maximum into a copy of the
// frame and sends bars, line points and the scale line through `plot_position`. The model is read
// and never changed, so a preview takes effect only through the command it carries.
constexpr double least_span = 2.220446049250313e-16;

// The model's frame with one axis's range, for `plot_position`.
PlotFrame frame_for_axis(const PlotFrame& frame, std::uint8_t axis, NumberPair range) {
  PlotFrame out = frame;
  // The break belongs to the primary axis, so values of the second axis must not be squeezed by
  // it.
  if (axis == 1) out.value_break.reset();
  out.value_min = range[0];
  out.value_max = range[1];
  return out;
}

// With explicit positions the last one decides, not their number: positions 1, 2 and 4 give 4
// slots. The result is at least 1, even without categories.
std::uint64_t frame_category_slots(const PlotFrame& frame) {
  if (!frame.category_positions.empty())
    return static_cast<std::uint64_t>(std::max(1.0, std::round(frame.category_positions.back())));
  return std::max<std::uint64_t>(frame.category_count, 1);
}

// A series missing from the `second` list counts as primary, so the same list answers for both
// axes.
bool on_axis(const std::vector<std::uint64_t>& second, std::uint64_t series, std::uint8_t axis) {
  const bool listed = std::find(second.begin(), second.end(), series) != second.end();
  return axis == 1 ? listed : !listed;
}

}  // namespace

// Returns nothing when the second axis is asked for but the frame has none.
std::optional<AxisMapping> axis_mapping(const HandleModel& model, bool secondary) {
  const PlotFrame& f = model.frame;
  if (secondary && !f.second_axis) return std::nullopt;
  AxisMapping m;
  m.secondary_present = f.second_axis;
  m.secondary_range = f.second_range;
  if (f.value_break && !secondary) {
    m.break_present = true;
    m.break_start = f.value_break->from;
    m.break_end = f.value_break->to;
    m.break_gap = f.value_break->room;
  }
  m.tick_spacing = f.tick_spacing;
  m.category_count = f.category_count;
  m.category_positions = f.category_positions;
  m.left = f.left;
  m.top = f.top;
  m.width = f.width;
  m.height = f.height;
  m.range = secondary ? f.second_range : NumberPair{f.value_min, f.value_max};
  m.horizontal = f.horizontal ? 1 : 0;
  m.on_ticks = f.categories_on_edges ? 1 : 0;
  return m;
}

double mapped_axis_value(const AxisMapping& m, double x, double y) {
  const double extent = m.horizontal ? m.width : m.height;
  // Slide y grows downwards, so a vertical axis is measured up from the plot's bottom edge.
  const double offset = m.horizontal ? x - m.left : m.top + m.height - y;
  const double span = std::max(std::abs(m.range[1] - m.range[0]), least_span);
  // With height 200, range 0 to 100 and an offset of 150, the value is 150 / 2 = 75. A plot
  // without extent yields the start of the range instead of dividing by zero.
  double value = extent != 0 ? offset / (extent / span) + m.range[0] : m.range[0];
  // Up to here the value is in squeezed units. For a break from 20 to 80 drawn with a gap of 5,
  // 22.5 lies halfway through the gap and reads as 50, while 30 lies beyond it and reads as 85.
  if (m.break_present && value > m.break_start) {
    if (value >= m.break_start + m.break_gap)
      value += m.break_end - m.break_start - m.break_gap;
    else if (m.break_gap > 0)
      value = m.break_start + (m.break_end - m.break_start) * (value - m.break_start) / m.break_gap;
  }
  return value;
}

HandlePreview axis_handle_labels(const HandleModel& model, std::uint8_t axis, double maximum,
                                 bool automatic) {
  const PlotFrame& f = model.frame;
  const Style& style = model.chart.style;
  const std::optional<NumberPair>& fixed = axis == 0 ? style.axis : style.axes.second_scale;
  const NumberPair current = axis == 0 ? NumberPair{f.value_min, f.value_max} : f.second_range;
  const PlotFrame at = frame_for_axis(f, axis, {current[0], maximum});
  const auto command = [&](std::optional<NumberPair> range) {
    return axis == 0 ? ChartCommand{ChartCommand::Scale{range}}
                     : ChartCommand{ChartCommand::SecondScale{range}};
  };

  HandlePreview out;
  if (automatic) {
    // Without a fixed scale there is nothing to clear, so the preview carries a caption but no
    // command.
    if (fixed) out.command = command(std::nullopt);
    out.caption = axis == 0 ? "Automatic scale" : "Automatic second scale";
  } else {
    // An automatic scale is never "unchanged": keeping its present maximum still issues a command,
    // because that fixes the range.
    const bool unchanged =
        fixed && std::abs(maximum - current[1]) <= 1e-9 * std::max(std::abs(maximum), 1.0);
    if (!unchanged) out.command = command(NumberPair{current[0], maximum});
    out.caption = fmt::format("{} {}", axis == 0 ? "Scale to" : "Second scale to",
                              format_number(maximum, style.decimals, style.magnitude));
  }
  const std::uint64_t sharing = axis == 0 ? model.primary.sharing : model.second.sharing;
  if (sharing > 1) out.caption += fmt::format(" · {} charts", sharing);

  // Each category's bars form one group.
  if (axis == 0) {
    const double plot_top = f.top;
    const double plot_right = f.left + f.width;
    // Bars are previewed for the primary axis only; for the second axis the boxes and bands stay
    // empty.
    for (const std::vector<GeometryBar>& group : model.drawn.bars) {
      // Skipped groups leave no placeholder, so an index into `group_boxes` need not be a category
      // index.
      if (group.empty()) continue;
      double c0 = group.front().x0, c1 = group.front().x1;
      double v0 = std::min(group.front().low, group.front().high);
      double v1 = std::max(group.front().low, group.front().high);
      for (const GeometryBar& bar : group) {
        c0 = std::min(c0, bar.x0);
        c1 = std::max(c1, bar.x1);
        v0 = std::min({v0, bar.low, bar.high});
        v1 = std::max({v1, bar.low, bar.high});
      }
      const auto a = plot_position(at, c0, v0);
      const auto b = plot_position(at, c1, v1);
      // The corner with the lower value can be the lower one on the slide, so the corners are
      // sorted before they form a box.
      const TextBox box{std::min(a.first, b.first), std::min(a.second, b.second),
                        std::max(a.first, b.first), std::max(a.second, b.second)};
      out.group_boxes.push_back(box);
      // The band is the room between the group and the plot's far edge. A group that reaches or
      // passes that edge, as it can with a low maximum, gets none, so there may be fewer bands
      // than boxes.
      if (!f.horizontal && box.left < box.right && box.top > plot_top)
        out.free_bands.push_back({box.left, plot_top, box.right, box.top});
      else if (f.horizontal && box.top < box.bottom && box.right < plot_right)
        out.free_bands.push_back({box.right, box.top, plot_right, box.bottom});
    }
  }

  // Series of the dragged axis at the new range, the others at their own.
  const PlotFrame other = axis == 0 ? frame_for_axis(f, 1, f.second_range)
                                    : frame_for_axis(f, 0, {f.value_min, f.value_max});
  for (std::size_t s = 0; s < model.drawn.lines.size(); ++s) {
    // Line indices serve as series indices here, so `drawn.lines` must keep the order of the
    // series.
    const PlotFrame& frame = on_axis(style.axes.second, s, axis) ? at : other;
    PointList points;
    for (const DataPoint& p : model.drawn.lines[s].points)
      points.push_back(plot_position(frame, p.first, p.second));
    out.line_points.push_back(std::move(points));
  }

  std::uint64_t slots = frame_category_slots(f);
  // With categories on the edges, 5 categories span 4 intervals. The check keeps a single category
  // from dropping to 0 slots.
  if (f.categories_on_edges && slots > 1) --slots;
  // Category centres sit at 1, 2, 3 and so on, so 4 slots run from 0.5 to 4.5.
  out.scale_line = {plot_position(at, 0.5, maximum),
                    plot_position(at, static_cast<double>(slots) + 0.5, maximum)};
  return out;
}

}  // namespace chart
