// What a drag of each grip would do: the gap, the axis break, the tick spacing, the pie's angle
// and hole, the bubble size, the "Other" series' base and the value-axis ends.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "chart/annotation_drag.h"
#include "chart/family.h"
#include "chart/handles.h"
#include "chart/label_drag.h"
#include "chart/numbers.h"
#include "chart/plot_drag.h"

namespace chart {

namespace {

// Computes, from the model, the held grip and the current pointer, what releasing the grip would
// do. `grip_drag_outcome` picks a helper by grip kind; the helpers here turn the pointer into a
// category, value, angle or distance, round it to a setting, and fill a `DragOutcome` with
// caption, guide and command. An empty result means the grip does not apply to this chart, while
// an outcome without a command is a preview that would change nothing. No state is kept between
// calls, so each pointer move is worked out afresh against the unchanged model.
// `annotation_edit_outcome` enters separately, with an annotation that has already been edited.
constexpr double drag_epsilon = 2.220446049250313e-16;
constexpr double degrees_per_radian = 57.29577951308232;

std::string handle_number_text(const HandleModel& model, double value) {
  return format_number(value, model.chart.style.decimals, model.chart.style.magnitude);
}

// Accepts opposite corners in any order, which matters because higher values can have smaller y on
// the slide.
TextBox ordered_box(std::pair<double, double> a, std::pair<double, double> b) {
  return {std::min(a.first, b.first), std::min(a.second, b.second), std::max(a.first, b.first),
          std::max(a.second, b.second)};
}

// Turns a zero-based index into a category coordinate. Without an explicit position, index 0 sits
// at 1, index 1 at 2.
double category_position(const PlotFrame& frame, std::size_t k) {
  return k < frame.category_positions.size() ? frame.category_positions[k]
                                             : static_cast<double>(k) + 1;
}

// Points per frame value unit along the value axis.
double points_per_value(const PlotFrame& frame) {
  const double length = frame.horizontal ? frame.width : frame.height;
  // The floor on the span keeps a flat range from dividing by zero.
  return length / std::max(std::abs(frame.value_max - frame.value_min), drag_epsilon);
}

// The pointer's distance along the value axis from the plot's value origin edge.
double value_distance(const PlotFrame& frame, double x, double y) {
  return frame.horizontal ? x - frame.left : frame.top + frame.height - y;
}

// A frame value (already squeezed) on the slide at a category position.
std::pair<double, double> frame_point(const PlotFrame& frame, double category, double value) {
  PlotFrame plain = frame;
  // `plot_position` would apply the break again to a value that is already squeezed.
  plain.value_break.reset();
  return plot_position(plain, category, value);
}

// Without explicit positions this is the plain category count, which can be 0.
std::uint64_t slots_of(const PlotFrame& frame) {
  if (!frame.category_positions.empty())
    return static_cast<std::uint64_t>(std::max(1.0, std::round(frame.category_positions.back())));
  return frame.category_count;
}

// The centre and radius of the pie on the slide, shared by the angle and hole grips so that both
// measure from the same circle.
struct PieCircle {
  double cx = 0;
  double cy = 0;
  double r = 0;
};

// Fits the largest circle into the middle of the plot. A 300 by 200 plot at left 10, top 20 gives
// radius 100 and centre (160, 120).
PieCircle pie_circle(const PlotFrame& f) {
  const double s = std::min(f.width, f.height);
  const double r = s / 2;
  return {f.left + (f.width - s) / 2 + r, f.top + (f.height - s) / 2 + r, r};
}

PointList circle_points(double cx, double cy, double radius) {
  PointList points;
  // Steps of 6 degrees, clockwise from the top; the 61st point repeats the first to close the
  // outline.
  for (int i = 0; i <= 60; ++i) {
    const double t = i * 6 / degrees_per_radian;
    points.emplace_back(cx + radius * std::sin(t), cy - radius * std::cos(t));
  }
  return points;
}

// Treats the pointer as the outer edge of the held category's bars and solves for the gap that
// would put the edge there.
std::optional<DragOutcome> gap_outcome(const HandleModel& model, const GripId& held, double x,
                                       double y) {
  const PlotFrame& f = model.frame;
  const std::size_t categories = model.chart.data.categories.size();
  if (held.first >= categories) return std::nullopt;
  const double p = axis_position(f, x, y).first;
  const double centre = category_position(f, held.first);
  // The lower bound keeps the division below finite when the pointer is on the category's centre.
  const double d = std::max(std::abs(p - centre), 0.02);
  const PlotFamily family = family_of(model.chart.kind);
  // Clustered bars stand side by side, so the width is shared by the series; in other groupings a
  // category is one bar wide.
  const bool clustered =
      family.family() == FamilyKind::column_bar && family.info().grouping == Grouping::clustered;
  const double n =
      clustered ? static_cast<double>(std::max<std::size_t>(model.chart.data.series.size(), 1))
                : 1.0;
  // The gap is a share of one bar's width, so n bars fill n / (n + gap) of a category and half of
  // that is the distance d. With 2 bars and d = 0.4 the gap is 2 / 0.8 - 2 = 0.5, or 50%. It is
  // held to 0 to 300 and then rounded to steps of 5.
  const double raw = std::clamp((n / (2 * d) - n) * 100, 0.0, 300.0);
  const auto gap = static_cast<std::int32_t>(std::round(raw / 5) * 5);
  DragOutcome out;
  // The half width is worked back from the rounded gap, so the boxes show the value in the command
  // and not the raw pointer.
  const double h = n * (1 / (gap / 100.0 + n)) * 0.5;
  for (std::size_t k = 0; k < categories; ++k) {
    // Starting at 0 keeps the baseline in the box; a category without bars gets a flat box there.
    double low = 0;
    double high = 0;
    if (k < model.drawn.bars.size())
      for (const GeometryBar& bar : model.drawn.bars[k]) {
        low = std::min(low, bar.low);
        high = std::max(high, bar.high);
      }
    const double at = category_position(f, k);
    out.highlight_boxes.push_back(
        ordered_box(plot_position(f, at - h, low), plot_position(f, at + h, high)));
  }
  out.caption = fmt::format("Gap {}%", gap);
  if (!model.gap || *model.gap != gap) out.command = ChartCommand{ChartCommand::Gap{gap}};
  out.anchor = {x, y};
  return out;
}

// The break's lower end stays put and the pointer sets how much of the axis the break takes up.
std::optional<DragOutcome> break_outcome(const HandleModel& model, double x, double y) {
  const PlotFrame& f = model.frame;
  // Both are needed: the frame's break holds the squeezed geometry, the stored one the values and
  // share that go back into the command.
  if (!f.value_break || !model.chart.style.axes.cut) return std::nullopt;
  const ValueBreak& squeeze = *f.value_break;
  const Break& stored = *model.chart.style.axes.cut;
  const double from = squeeze.from;
  const double to = squeeze.to;
  const double room = squeeze.room;
  // The frame's range read back through the break.
  const auto read_back = [&](double v) {
    if (v <= from) return v;
    if (v >= from + room) return v + (to - from) - room;
    return room > 0 ? from + (to - from) * (v - from) / room : from;
  };
  const double low = read_back(f.value_min);
  const double high = read_back(f.value_max);
  // The pointer stays in squeezed units, so its distance from `from` is directly the room the
  // break would occupy.
  const double pointer = f.value_min + value_distance(f, x, y) / points_per_value(f);
  const double room_now = std::max(0.0, pointer - from);
  DragOutcome out;
  out.flags[2] = 1;
  const double category_end = static_cast<double>(slots_of(f)) + 0.5;
  const auto guide_at = [&](double value) {
    out.guide = {frame_point(f, 0.5, value), frame_point(f, category_end, value)};
  };
  // Once the room equals the values it hides, nothing is squeezed any more. For a break from 20 to
  // 80 that happens at a room of 60.
  if (to - from <= room_now) {
    out.caption = "Remove break";
    out.command = ChartCommand{ChartCommand::Break{std::nullopt}};
    guide_at(from + (to - from));
    return out;
  }
  out.caption = fmt::format("Break {} – {}", handle_number_text(model, stored.from),
                            handle_number_text(model, stored.to));
  // The axis length left outside the break. With a range of 0 to 100 and a break from 20 to 80 it
  // is 40, so a room of 10 gives a share of 10 / 50 = 0.2.
  const double visible = (high - low) - (to - from);
  const double divisor = room_now + visible;
  // A break that covers the whole range read back leaves nothing to share the axis with: the
  // break stays as it is.
  if (!(divisor > 0) || !std::isfinite(divisor)) {
    guide_at(from + room);
    return out;
  }
  // The minimum share keeps the break from closing up completely when the pointer is at or below
  // `from`.
  const double share = std::max(room_now / divisor, 0.06);
  // Differences this small count as no change and issue no command.
  if (std::abs(share - stored.share) > 0.0001)
    out.command = ChartCommand{ChartCommand::Break{Break{stored.from, stored.to, share}}};
  // When the minimum share applies, the guide stands at that share of the current range, but no
  // further out than the present room, instead of following the pointer down to `from`.
  guide_at(from + std::max(room_now, std::min(room, share * std::abs(f.value_max - f.value_min))));
  return out;
}

// Reads the pointer's height above the axis minimum as the distance between two ticks.
std::optional<DragOutcome> spacing_outcome(const HandleModel& model, double x, double y) {
  const PlotFrame& f = model.frame;
  if (!model.ticks || !model.primary.present || f.value_break) return std::nullopt;
  const std::optional<double>& fixed = model.chart.style.axes.spacing;
  const double span = std::max(std::abs(f.value_max - f.value_min), drag_epsilon);
  // The current spacing only decides whether the grip applies; the new spacing comes from the
  // pointer alone.
  double current = 0;
  if (fixed)
    current = *fixed;
  else if (f.tick_spacing)
    current = *f.tick_spacing;
  else {
    // Estimates a spacing by rounding a fifth of the range up to 1, 2, 5 or 10 times a power of
    // ten: a range of 70 gives 14, which becomes 20.
    const double raw = (f.value_max - f.value_min) / 5;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    const double q = raw / p;
    current = q <= 1 ? p : q <= 2 ? 2 * p : q <= 5 ? 5 * p : 10 * p;
  }
  // Written as negated comparisons so that a NaN from an empty or reversed range is rejected too.
  if (!(current > 0) || !(current < span)) return std::nullopt;
  const double v = std::clamp(axis_position(f, x, y).second - f.value_min, 0.0, span);
  DragOutcome out;
  // The lowest twenty-fifth of the axis returns to automatic spacing; on a span of 100 that is
  // below 4. Leaving early also keeps zero out of the logarithm below.
  if (v < span / 25) {
    out.caption = "Automatic tick spacing";
    if (fixed) out.command = ChartCommand{ChartCommand::TickSpacing{std::nullopt}};
    return out;
  }
  // Keeps one significant digit, or two with fine steps: 37.4 becomes 40, or 37 with fine steps.
  const double exponent = std::floor(std::log10(v)) - (model.fine_steps ? 1 : 0);
  const double p = std::pow(10.0, exponent);
  const double t = std::min(std::max(std::round(v / p), 1.0) * p, span);
  if (!fixed || *fixed != t) out.command = ChartCommand{ChartCommand::TickSpacing{t}};
  out.caption = fmt::format("Tick spacing {}", handle_number_text(model, t));
  double last = f.category_positions.empty()
                    ? static_cast<double>(f.category_count)
                    : std::max(1.0, std::round(f.category_positions.back()));
  // Categories on the edges span one interval less than their count.
  if (f.categories_on_edges) last = std::max(1.0, last - 1);
  out.guide = {plot_position(f, 0.5, f.value_min + t),
               plot_position(f, last + 0.5, f.value_min + t)};
  out.flags[2] = 1;
  return out;
}

std::optional<DragOutcome> angle_outcome(const HandleModel& model, double x, double y) {
  if (family_of(model.chart.kind).family() != FamilyKind::pie) return std::nullopt;
  const PieCircle c = pie_circle(model.frame);
  // The arguments are swapped from the usual order so that 0 is at the top and angles grow
  // clockwise; a pointer directly to the right gives 90.
  double a = std::atan2(x - c.cx, c.cy - y) * degrees_per_radian;
  a = std::fmod(a, 360.0);
  if (a < 0) a += 360;
  // A tiny negative angle plus 360 can round to exactly 360, which this second pass turns into 0.
  a = std::fmod(a, 360.0);
  // Angles within 8 degrees of a quarter turn snap to it, so 84 becomes 90 while 81 stays. Near
  // the top the quarter can be 360, and the modulo below brings it back to 0.
  const double quarter = std::round(a / 90) * 90;
  a = std::abs(a - quarter) <= 8 ? quarter : std::round(a);
  const auto angle =
      static_cast<std::uint16_t>(static_cast<std::uint16_t>(std::clamp(a, 0.0, 65535.0)) % 360);
  DragOutcome out;
  const Pie& stored = model.chart.style.pie;
  if (angle != stored.angle % 360) {
    // The command replaces the whole pie style, so the copy carries the hole along unchanged.
    Pie pie = stored;
    pie.angle = angle;
    out.command = ChartCommand{ChartCommand::Pie{std::move(pie)}};
  }
  out.caption = fmt::format("Rotate {}°", angle);
  const double t = angle / degrees_per_radian;
  out.guide = {{c.cx, c.cy}, {c.cx + c.r * std::sin(t), c.cy - c.r * std::cos(t)}};
  out.flags[2] = 1;
  return out;
}

// Takes the pointer's distance from the centre as the hole's radius, in percent of the pie's: 42
// on a radius of 100 is 42%.
std::optional<DragOutcome> hole_outcome(const HandleModel& model, double x, double y) {
  const PlotFamily family = family_of(model.chart.kind);
  if (family.family() != FamilyKind::pie) return std::nullopt;
  const bool doughnut = family.info().doughnut;
  const PieCircle c = pie_circle(model.frame);
  const double distance = std::hypot(x - c.cx, y - c.cy);
  const double raw = c.r > 0 ? std::round(distance / c.r * 100) : 0;
  const auto hole = static_cast<std::uint8_t>(std::clamp(raw, 0.0, 90.0));
  DragOutcome out;
  // A hole below 10% counts as none. A pie without a hole is already in that state and gets no
  // command.
  if (hole < 10) {
    out.caption = "Pie";
    if (doughnut) out.command = ChartCommand{ChartCommand::Hole{0}};
    return out;
  }
  const std::uint8_t stored = model.chart.style.pie.hole;
  // A stored 0 reads as a hole of 55%, so dragging to 55 on such a doughnut is no change.
  const auto current =
      static_cast<std::uint8_t>(stored == 0 ? 55 : std::clamp<std::uint8_t>(stored, 10, 90));
  // On a plain pie even the current value is a change, because it opens a hole.
  if (!doughnut || hole != current) out.command = ChartCommand{ChartCommand::Hole{hole}};
  out.caption = fmt::format("Hole {}%", hole);
  out.guide = circle_points(c.cx, c.cy, c.r * hole / 100);
  out.flags[2] = 1;
  return out;
}

// Scales by the largest bubble: its edge follows the pointer, and the resulting size applies to
// the chart's scatter style.
std::optional<DragOutcome> bubble_outcome(const HandleModel& model, double x, double y) {
  const std::optional<BubbleMark> largest = largest_bubble(model.marks, model.chart.kind);
  if (!largest) return std::nullopt;
  const Scatter& stored = model.chart.style.scatter;
  // A stored 0 stands for 100%, and line by line below the resolved number is used.
  const double current = stored.scale == 0 ? 100 : std::clamp<double>(stored.scale, 10, 300);
  const double distance = std::hypot(x - largest->x, y - largest->y);
  // The drawn radius already includes the current size, so the ratio multiplies it: at 100% with
  // radius 20, a pointer 30 away gives 150%. The floor on the radius prevents division by zero.
  const double raw = std::round(current * distance / std::max(largest->radius, 0.000001));
  const auto size = static_cast<std::uint16_t>(std::clamp(raw, 10.0, 300.0));
  DragOutcome out;
  if (size != current) {
    Scatter scatter = stored;
    // 100% goes back as 0, matching how the stored value is read above.
    scatter.scale = size == 100 ? 0 : size;
    out.command = ChartCommand{ChartCommand::Scatter{std::move(scatter)}};
  }
  out.caption = fmt::format("Bubbles {}%", size);
  out.guide = circle_points(largest->x, largest->y, largest->radius * size / current);
  out.flags[2] = 1;
  return out;
}

// Moves the boundary of the "Other" group in a stack. The setting is the index of the first series
// in the group, so a lower boundary takes in more series.
std::optional<DragOutcome> point_base_outcome(const HandleModel& model, double x, double y) {
  const Style& style = model.chart.style;
  const PlotFamily family = family_of(model.chart.kind);
  if (!style.other || *style.other == 0 ||
      !(family.family() == FamilyKind::column_bar &&
        (family.info().grouping == Grouping::stacked ||
         family.info().grouping == Grouping::percent_stacked)))
    return std::nullopt;
  const std::uint64_t k = *style.other;
  if (k >= model.chart.data.series.size() || model.drawn.bars.empty()) return std::nullopt;
  const std::vector<GeometryBar>* category = nullptr;
  const GeometryBar* base = nullptr;
  // The first category in which the group has a bar of some height supplies the stack for the
  // whole calculation; bars without height offer no boundary to drag.
  for (const std::vector<GeometryBar>& bars : model.drawn.bars) {
    for (const GeometryBar& bar : bars)
      if (bar.series == k && bar.low < bar.high) {
        base = &bar;
        break;
      }
    if (base) {
      category = &bars;
      break;
    }
  }
  if (!base) return std::nullopt;
  // A series the group could start at, and the height at which that boundary lies.
  struct Candidate {
    std::uint64_t series;
    double value;
  };
  std::vector<Candidate> candidates;
  // Boundaries below the group come from the bars actually drawn. Series 0 is left out, so at
  // least one series remains outside the group.
  for (const GeometryBar& bar : *category)
    if (bar.series >= 1 && bar.series < k && bar.low < bar.high)
      candidates.push_back({bar.series, bar.low});
  candidates.push_back({k, base->low});
  // The loaded data may hold fewer series than the chart counts, so the larger number is used.
  const std::uint64_t total =
      std::max<std::uint64_t>(model.chart.series_count, model.chart.data.series.size());
  const std::uint64_t m = total > k ? total - k : 0;
  // Boundaries inside the group are spaced evenly over its bar. With a start at series 3 of 6 and
  // a bar from 60 to 90, series 4 lies at 70 and series 5 at 80. Stopping before m leaves at least
  // one series in the group.
  for (std::uint64_t i = 1; i + 1 <= m && i < m; ++i)
    candidates.push_back({k + i, base->low + (base->high - base->low) * static_cast<double>(i) /
                                                 static_cast<double>(m)});
  const PlotFrame& f = model.frame;
  const double value = value_distance(f, x, y) / points_per_value(f) + f.value_min;
  const Candidate* chosen = &candidates.front();
  // The nearest boundary wins; on a tie the earlier candidate stays.
  for (const Candidate& c : candidates)
    if (std::abs(c.value - value) < std::abs(chosen->value - value)) chosen = &c;
  DragOutcome out;
  out.caption = fmt::format("Other: {} series", total - chosen->series);
  if (chosen->series != k) out.command = ChartCommand{ChartCommand::Other{chosen->series}};
  out.guide = {plot_position(f, base->x0 - 0.15, chosen->value),
               plot_position(f, base->x1 + 0.15, chosen->value)};
  out.flags[2] = 1;
  return out;
}

// A frame grip is pressed at its own point: the corner or edge middle its flags name.
std::optional<DragOutcome> frame_outcome(const HandleModel& model, const GripId& held, double x,
                                         double y) {
  if (!model.shape_box) return std::nullopt;
  const TextBox box = model.frame_box.value_or(*model.shape_box);
  const std::array<std::uint8_t, 4>& edges = held.detail;
  // The flags run left, top, right, bottom. With neither side of a direction flagged, the grip is
  // at the middle of it, so left alone means the middle of the left edge.
  const double gx = edges[0] ? box.left : edges[2] ? box.right : (box.left + box.right) / 2;
  const double gy = edges[1] ? box.top : edges[3] ? box.bottom : (box.top + box.bottom) / 2;
  return plot_frame_drag(model, edges, gx, gy, x, y);
}

}  // namespace

// Proposes a new maximum for either axis, with 0 as the primary one; the range's minimum is kept.
std::optional<DragOutcome> scale_drag_outcome(const HandleModel& model, std::uint8_t axis, double x,
                                              double y) {
  const AxisScaleFacts& facts = axis == 0 ? model.primary : model.second;
  if (!facts.present) return std::nullopt;
  // `axis_position` and `points_per_value` read the primary range, so for the second axis its
  // range is put into a copy of the frame, without the break.
  PlotFrame frame = model.frame;
  if (axis == 1) {
    if (!frame.second_axis) return std::nullopt;
    frame.value_min = frame.second_range[0];
    frame.value_max = frame.second_range[1];
    frame.value_break.reset();
  }
  const double value = axis_position(frame, x, y).second;
  const double g = points_per_value(frame);
  const double f = model.scale;
  DragOutcome out;
  // Six slide units at the model's scale, expressed in axis values: at scale 1 with 2 points per
  // value this is 3.
  const double tolerance = 6 * f / g;
  const auto command = [&](std::optional<NumberPair> range) {
    return axis == 0 ? ChartCommand{ChartCommand::Scale{range}}
                     : ChartCommand{ChartCommand::SecondScale{range}};
  };
  // Close to the automatic maximum the drag snaps back to automatic scaling; the command is issued
  // even if the scale is automatic already.
  if (std::abs(value - facts.automatic_max) <= tolerance) {
    out.caption = axis == 0 ? "Automatic scale" : "Automatic second scale";
    out.command = command(std::nullopt);
    return out;
  }
  // Picks the smallest round step that covers about 8 slide units, so the value does not flicker
  // between neighbours. At 2 points per value that is 4, which gives a step of 5.
  const double raw = 8 * f / g;
  double step = 1;
  if (raw > 0 && std::isfinite(raw)) {
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    // The factor just below 1 lets a candidate match despite rounding errors in the power of ten.
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
      if (m * p >= 0.999999999 * raw) {
        step = m * p;
        break;
      }
  }
  // Enough decimals for the step plus one spare: 0.25 needs 2, since 2.5 steps carry an extra
  // digit. Rounding to them removes the floating-point residue of the multiplication.
  const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step)))) + 1;
  const double scale10 = std::pow(10.0, decimals);
  double chosen = std::round(std::round(value / step) * step * scale10) / scale10;
  // The lower limit comes first, then the cap at ten times the larger reference maximum.
  chosen = std::max(chosen, facts.lowest_max);
  chosen = std::min(chosen, 10 * std::max(facts.automatic_max, facts.lowest_max));
  out.caption = fmt::format("{} {}", axis == 0 ? "Scale to" : "Second scale to",
                            handle_number_text(model, chosen));
  out.command = command(NumberPair{frame.value_min, chosen});
  return out;
}

// Previews a finished edit by applying it to a copy of the chart and reading handles and text from
// there.
std::optional<DragOutcome> annotation_edit_outcome(const HandleModel& model, std::uint64_t position,
                                                   const Annotation& edited, std::string caption,
                                                   std::vector<TextBox> highlight) {
  const std::vector<Annotation>& list = model.chart.style.annotations;
  if (position >= list.size()) return std::nullopt;
  LoadedChart copy = model.chart;
  copy.style.annotations[position] = edited;
  const std::vector<AnnotationItem> items = annotation_items_with(copy, std::nullopt);
  // Items are matched by content, as their order need not follow the annotation list. If the
  // edited annotation produces no item, there is no outcome.
  const auto item = std::find_if(items.begin(), items.end(), [&](const AnnotationItem& i) {
    return annotation_eq(i.annotation, edited);
  });
  if (item == items.end()) return std::nullopt;
  // The handles must be placed against the edited chart, so the copy replaces the chart in a
  // second model.
  HandleModel edited_model = model;
  edited_model.chart = std::move(copy);
  DragOutcome out;
  out.guide = annotation_handles(edited_model, *item);
  out.ghost_text = item->text;
  out.caption = caption.empty() ? item->text : std::move(caption);
  out.highlight_boxes = std::move(highlight);
  // An edit equal to the stored annotation still gets guide and caption, but no command.
  if (!annotation_eq(list[position], edited))
    out.command = ChartCommand{ChartCommand::Replace{edited, position}};
  out.edited_annotation = edited;
  // Without handles the anchor keeps its default.
  if (!out.guide.empty()) out.anchor = out.guide.front();
  return out;
}

// The one entry point for a held grip; kinds not listed give no outcome.
std::optional<DragOutcome> grip_drag_outcome(const HandleModel& model, const GripId& held, double x,
                                             double y) {
  switch (held.kind) {
    case grip::gap:
      return gap_outcome(model, held, x, y);
    case grip::scale:
      return scale_drag_outcome(model, 0, x, y);
    case grip::second_scale:
      return scale_drag_outcome(model, 1, x, y);
    case grip::axis_break:
      return break_outcome(model, x, y);
    case grip::tick_spacing:
      return spacing_outcome(model, x, y);
    case grip::pie_angle:
      return angle_outcome(model, x, y);
    case grip::hole:
      return hole_outcome(model, x, y);
    case grip::bubble_size:
      return bubble_outcome(model, x, y);
    case grip::point_base:
      return point_base_outcome(model, x, y);
    case grip::frame:
      return frame_outcome(model, held, x, y);
    case grip::plot_side:
      // Here the first detail byte names the side, whereas the frame grip reads all four as edge
      // flags.
      return plot_side_drag(model, held.detail[0], x, y, plot_snap_lines(model));
    case grip::label:
      return label_drag_outcome(model, label_places_of(model), held, x, y);
    case grip::annotation_end:
    case grip::connector_end:
    case grip::annotation_line:
      return annotation_drag_outcome(model, held, x, y);
    default:
      return std::nullopt;
  }
}

}  // namespace chart
