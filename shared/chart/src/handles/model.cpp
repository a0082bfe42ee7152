// The handle model of a selected chart: the axis facts its scale grips need, its grips and
// annotation segments, the handle points of its annotations and the hit test over them.
#include <algorithm>
#include <cmath>
#include <limits>

#include "chart/family.h"
#include "chart/handles.h"
#include "chart/values.h"
#include "handles/line_clip.h"

namespace chart {

namespace {

// The spacing of doubles at 1. It serves as a floor for spans that are divided by, and as the
// limit below which clipped_line treats a direction as parallel to an edge.
constexpr double model_epsilon = 2.220446049250313e-16;

// Rounds a step up to 1, 2, 5 or 10 times a power of ten: 37 gives p 10 and q 3.7, hence 50.
double nice_step_of(double raw) {
  // Written as a negated test so that NaN is caught along with zero and negative steps; the
  // logarithm below needs a positive finite number.
  if (!(raw > 0) || !std::isfinite(raw)) return 1;
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  const double q = raw / p;
  if (q <= 1) return p;
  if (q <= 2) return 2 * p;
  if (q <= 5) return 5 * p;
  return 10 * p;
}

// The automatic maximum of a fixed scale over data from `low` to `high`.
double automatic_maximum(double low, double high) {
  // Zero always belongs to the range, so the span runs from the lower of low and 0 to the higher
  // of high and 0.
  const double o = std::max(high, 0.0);
  const double span = o - std::min(low, 0.0);
  // Data that is all zero, or not finite, still gets a usable scale up to 1.
  if (span == 0 || !std::isfinite(span)) return 1;
  if (o <= 0) return 0;
  const double step = nice_step_of(span / 5);
  // Adds a twentieth of the span as headroom, then rounds up to a whole step. For data from 0 to
  // 100 the step is 20 and 105 / 20 rounds up to 6 steps, giving 120.
  return std::ceil((o + 0.05 * span) / step) * step;
}

// Counts slots along the axis, which can differ from the number of categories when positions are
// spread out: a last position of 7 gives 7 slots. Without positions the result may be 0.
std::uint64_t slot_count(const PlotFrame& frame) {
  if (!frame.category_positions.empty())
    return static_cast<std::uint64_t>(std::max(1.0, std::round(frame.category_positions.back())));
  return frame.category_count;
}

std::vector<Rgb> series_colours(const LoadedChart& chart) {
  std::vector<Rgb> colours;
  for (const LoadedSeries& s : chart.series)
    colours.push_back(s.color);
  return colours;
}

// The first stored annotation the item stands for: the same variant with the same fields,
// numbers compared as numbers; none when the list holds none.
std::optional<std::uint64_t> stored_position(const Style& style, const Annotation& annotation) {
  for (std::size_t i = 0; i < style.annotations.size(); ++i)
    if (style.annotations[i].kind == annotation.kind) return i;
  return std::nullopt;
}

// The frame must have an x_range, which is read unchecked here. With left 50, width 200 and a
// range of 0 to 10, x 4 lands at 130. Values grow upwards while plot coordinates grow downwards,
// hence the subtraction from the bottom edge.
std::pair<double, double> data_rectangle_point(const PlotFrame& frame, double x, double y) {
  const NumberPair xs = *frame.x_range;
  const double length = frame.horizontal ? frame.width : frame.height;
  return {frame.left + frame.width * (x - xs[0]) / std::max(std::abs(xs[1] - xs[0]), model_epsilon),
          frame.top + frame.height -
              (y - frame.value_min) * length /
                  std::max(std::abs(frame.value_max - frame.value_min), model_epsilon)};
}

// Beside the first category slot, or the last one when the value axis is on the far side.
std::pair<double, double> beside_axis(const HandleModel& model, double value) {
  // Slots are centred on 1, 2, 3 and so on, so the outer edges lie at 0.5 and, for 4 slots, at
  // 4.5.
  const double category =
      model.chart.style.axes.right ? static_cast<double>(slot_count(model.frame)) + 0.5 : 0.5;
  return plot_position(model.frame, category, value);
}

// Left squared so that hit_grip can compare it with a squared tolerance without taking roots.
double squared_distance(double ax, double ay, double bx, double by) {
  return (ax - bx) * (ax - bx) + (ay - by) * (ay - by);
}

// Projects the point on the segment and clamps to its ends. From (0,0) to (10,0), the point (13,4)
// has t 1.3, held to 1, so its distance is 5. A segment of no length is measured as a point.
double segment_distance(const AnnotationSegment& s, double x, double y) {
  const double dx = s.x1 - s.x0;
  const double dy = s.y1 - s.y0;
  const double length = dx * dx + dy * dy;
  double t = length > 0 ? ((x - s.x0) * dx + (y - s.y0) * dy) / length : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::sqrt(squared_distance(x, y, s.x0 + t * dx, s.y0 + t * dy));
}

// Grips carry the annotation's index in the style's list, so an item that matches no stored
// annotation gets none. The number of points is tested before use because annotation_handles can
// fall back to another source with a different count.
void add_annotation_grips(HandleModel& model) {
  for (const AnnotationItem& item : model.items) {
    const std::optional<std::uint64_t> at = stored_position(model.chart.style, item.annotation);
    if (!at) continue;
    const PointList points = annotation_handles(model, item);
    // Reads points[i] unchecked; the branches below test the size before calling it.
    const auto add = [&](std::uint8_t kind, std::uint8_t end, std::size_t i, std::uint8_t flag) {
      model.grips.push_back({kind, {end, 0, 0, 0}, *at, points[i].first, points[i].second, flag});
    };
    const Annotation::Kind& kind = item.annotation.kind;
    if (const auto* cagr = std::get_if<Annotation::Cagr>(&kind); cagr && points.size() == 3) {
      // End 0 stands for `from` and end 1 for `to`. When `to` comes first, as in from 5 to 2, the
      // first point takes end 1 and the last takes end 0.
      const std::uint8_t first_end = cagr->to < cagr->from ? 1 : 0;
      add(grip::annotation_end, first_end, 0, 1);
      add(grip::annotation_end, static_cast<std::uint8_t>(1 - first_end), 2, 1);
    } else if (std::holds_alternative<Annotation::Difference>(kind) && points.size() == 5) {
      add(grip::annotation_end, 0, 0, 1);
      add(grip::annotation_end, 1, 4, 1);
    } else if ((std::holds_alternative<Annotation::Level>(kind) ||
                std::holds_alternative<Annotation::Value>(kind) ||
                std::holds_alternative<Annotation::Average>(kind)) &&
               points.size() == 2) {
      // One grip sits at the line's second point, while the segment lets hit_grip catch the line
      // along its whole length. Both lead to the same kind and annotation.
      add(grip::annotation_line, 0, 1, 0);
      model.segments.push_back(
          {points[0].first, points[0].second, points[1].first, points[1].second, *at});
    } else if (const auto* difference = std::get_if<Annotation::LevelDifference>(&kind)) {
      // The two anchors the difference's levels start from.
      const ChartData& data = model.chart.data;
      // Works from the anchors and not from the laid-out points, so this branch has no test of
      // their number.
      const auto p =
          annotation_anchor(model.drawn, data, difference->from, difference->from_series, 2);
      const auto q = annotation_anchor(model.drawn, data, difference->to, difference->to_series, 2);
      // Both anchors are needed; with one missing neither grip is added, so a difference is never
      // left with a single end.
      if (!p || !q) continue;
      const auto a = plot_position(model.frame, p->first, p->second);
      const auto b = plot_position(model.frame, q->first, q->second);
      model.grips.push_back({grip::connector_end, {0, 0, 0, 0}, *at, a.first, a.second, 1});
      model.grips.push_back({grip::connector_end, {1, 0, 0, 0}, *at, b.first, b.second, 1});
    } else if (std::holds_alternative<Annotation::Connector>(kind) && points.size() == 2) {
      add(grip::connector_end, 0, 0, 1);
      add(grip::connector_end, 1, 1, 1);
    }
  }
}

// Here the loop runs over the stored list itself, so i is already the index the grips need.
void add_partition_grips(HandleModel& model) {
  if (!model.frame.x_range) return;
  const NumberPair ys{model.frame.value_min, model.frame.value_max};
  const std::vector<Annotation>& list = model.chart.style.annotations;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto* partition = std::get_if<Annotation::Partition>(&list[i].kind);
    if (!partition) continue;
    // Clipping keeps the grips within the plot: a partition that runs past the data range is held
    // where it leaves it. The direction is kept, so end 0 stays on the `from` side.
    const auto line =
        handles_detail::clipped_line(partition->from, partition->to, *model.frame.x_range, ys);
    if (!line) continue;
    const auto [x0, y0] = data_rectangle_point(model.frame, (*line)[0], (*line)[1]);
    const auto [x1, y1] = data_rectangle_point(model.frame, (*line)[2], (*line)[3]);
    model.grips.push_back({grip::annotation_end, {0, 0, 0, 0}, i, x0, y0, 1});
    model.grips.push_back({grip::annotation_end, {1, 0, 0, 0}, i, x1, y1, 1});
    model.segments.push_back({x0, y0, x1, y1, i});
  }
}

// Puts the grip at the outer edge of the first group of bars, halfway up their joint extent: bars
// from 0 to 10 and 10 to 30 give the value 15. The test for an empty group keeps the infinite
// starting values out of the position.
void add_gap_grip(HandleModel& model) {
  if (!model.gap_adjustable || model.drawn.bars.empty() || model.drawn.bars[0].empty()) return;
  double end = -std::numeric_limits<double>::infinity();
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  for (const GeometryBar& bar : model.drawn.bars[0]) {
    end = std::max(end, bar.x1);
    low = std::min(low, bar.low);
    high = std::max(high, bar.high);
  }
  const auto [x, y] = plot_position(model.frame, end, (low + high) / 2);
  model.grips.push_back({grip::gap, {}, 0, x, y, 1});
}

void add_point_base_grip(HandleModel& model) {
  const Style& style = model.chart.style;
  const PlotFamily family = family_of(model.chart.kind);
  // Series 0 gets no such grip, and an index past the data is ignored.
  if (!style.other || *style.other == 0 || *style.other >= model.chart.data.series.size()) return;
  if (!family.stacked() && !family.percent()) return;
  if (family.family() != FamilyKind::column_bar) return;
  for (const std::vector<GeometryBar>& bars : model.drawn.bars)
    for (const GeometryBar& bar : bars)
      if (bar.series == *style.other && bar.low < bar.high) {
        // The middle of the low edge of the first bar with some height; bars of no height are
        // passed over, and one grip is enough.
        const auto [x, y] = plot_position(model.frame, (bar.x0 + bar.x1) / 2, bar.low);
        model.grips.push_back({grip::point_base, {}, 0, x, y, 0});
        return;
      }
}

// Scale grips sit at the maximum end of the value axis: the top of the plot, or its right side
// when horizontal. The second scale takes the side opposite the primary one, and `right` swaps the
// two.
void add_axis_grips(HandleModel& model) {
  const PlotFrame& f = model.frame;
  const bool far = model.chart.style.axes.right;
  if (!f.horizontal) {
    const double near_x = far ? f.left + f.width : f.left;
    const double other_x = far ? f.left : f.left + f.width;
    if (model.primary.present) model.grips.push_back({grip::scale, {}, 0, near_x, f.top, 0});
    if (model.second.present) model.grips.push_back({grip::second_scale, {}, 0, other_x, f.top, 0});
  } else {
    const double x = f.left + f.width;
    const double near_y = far ? f.top : f.top + f.height;
    const double other_y = far ? f.top + f.height : f.top;
    if (model.primary.present) model.grips.push_back({grip::scale, {}, 0, x, near_y, 0});
    if (model.second.present) model.grips.push_back({grip::second_scale, {}, 0, x, other_y, 0});
  }
}

void add_break_and_tick_grips(HandleModel& model) {
  const PlotFrame& f = model.frame;
  if (f.value_break) {
    const auto [x, y] = beside_axis(model, f.value_break->from + f.value_break->room);
    model.grips.push_back({grip::axis_break, {}, 0, x, y, 0});
    // A broken axis offers its break grip in place of the tick grip, never both.
    return;
  }
  if (!model.ticks || !model.primary.present) return;
  const double span = std::abs(f.value_max - f.value_min);
  // The style's own spacing comes first, then the frame's, then a round step near a fifth of the
  // range: 0 to 100 gives 20. fine_tick_steps uses the same order, and the two must agree for the
  // drag to step in keeping with the grip.
  double spacing = model.chart.style.axes.spacing.value_or(
      f.tick_spacing.value_or(nice_step_of((f.value_max - f.value_min) / 5)));
  // The grip marks the first tick above the minimum, so it needs a tick strictly inside the range.
  if (spacing > 0 && spacing < span) {
    const auto [x, y] = beside_axis(model, f.value_min + spacing);
    model.grips.push_back({grip::tick_spacing, {}, 0, x, y, 0});
  }
}

void add_pie_grips(HandleModel& model) {
  const PlotFamily family = family_of(model.chart.kind);
  if (family.family() != FamilyKind::pie) return;
  const PlotFrame& f = model.frame;
  // The pie is the largest circle that fits, centred in the frame; add_frame_grips repeats this
  // sum and must change with it.
  const double s = std::min(f.width, f.height);
  const double r = s / 2;
  const double cx = f.left + (f.width - s) / 2 + r;
  const double cy = f.top + (f.height - s) / 2 + r;
  const double a = model.chart.style.pie.angle * 3.141592653589793 / 180;
  // Angle 0 is at the top and grows clockwise: 90 degrees puts the grip at the right of the
  // circle.
  model.grips.push_back({grip::pie_angle, {}, 0, cx + r * std::sin(a), cy - r * std::cos(a), 1});
  const std::uint8_t stored = model.chart.style.pie.hole;
  // A stored 0 means the default of 55 percent, not a closed hole; other values are held between
  // 10 and 90.
  const double hole = stored == 0 ? 55 : std::clamp<double>(stored, 10, 90);
  const bool doughnut = family.info().doughnut;
  // On a doughnut the grip lies on the hole's lower edge, 55 below the centre for radius 100 and
  // hole 55. A plain pie has it at the centre, from where a hole can be pulled open.
  model.grips.push_back({grip::hole, {}, 0, cx, doughnut ? cy + hole * r / 100 : cy, 0});
}

void add_frame_grips(HandleModel& model) {
  // Without a shape box neither the plot side grips nor the frame grips are made.
  if (!model.shape_box) return;
  const PlotFrame& f = model.frame;
  TextBox plot{f.left, f.top, f.left + f.width, f.top + f.height};
  // The side grips of a pie hug the square around its circle, not the wider frame.
  if (family_of(model.chart.kind).family() == FamilyKind::pie) {
    const double s = std::min(f.width, f.height);
    const double l = f.left + (f.width - s) / 2;
    const double t = f.top + (f.height - s) / 2;
    plot = {l, t, l + s, t + s};
  }
  const double mx = (plot.left + plot.right) / 2;
  const double my = (plot.top + plot.bottom) / 2;
  model.grips.push_back({grip::plot_side, {0, 0, 0, 0}, 0, plot.left, my, 1});
  model.grips.push_back({grip::plot_side, {1, 0, 0, 0}, 0, mx, plot.top, 0});
  model.grips.push_back({grip::plot_side, {2, 0, 0, 0}, 0, plot.right, my, 1});
  model.grips.push_back({grip::plot_side, {3, 0, 0, 0}, 0, mx, plot.bottom, 0});
  const TextBox b = model.frame_box.value_or(*model.shape_box);
  const double bx = (b.left + b.right) / 2;
  const double by = (b.top + b.bottom) / 2;
  // The four numbers mark which edges a grip moves, in the order left, top, right, bottom; a
  // corner sets two of them.
  const std::array<std::pair<std::array<std::uint8_t, 4>, std::pair<double, double>>, 8> frames{{
      {{1, 1, 0, 0}, {b.left, b.top}},
      {{0, 1, 1, 0}, {b.right, b.top}},
      {{0, 0, 1, 1}, {b.right, b.bottom}},
      {{1, 0, 0, 1}, {b.left, b.bottom}},
      {{0, 1, 0, 0}, {bx, b.top}},
      {{0, 0, 1, 0}, {b.right, by}},
      {{0, 0, 0, 1}, {bx, b.bottom}},
      {{1, 0, 0, 0}, {b.left, by}},
  }};
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // Depends on the order of the table above: the corners come first, and 5 and 7 are the right
    // and left edges. The top and bottom middles get 0, as they do among the plot sides.
    const std::uint8_t flag = (i < 4 || i == 5 || i == 7) ? 1 : 0;
    model.grips.push_back(
        {grip::frame, frames[i].first, 0, frames[i].second.first, frames[i].second.second, flag});
  }
}

// A tick-spacing drag steps by one significant digit of the spacing; where the plot is tall
// enough that a tenth of that step still spans 8 overlay pixels (the step the value-axis drag
// keeps apart), it steps by two digits.
bool fine_tick_steps(const HandleModel& model) {
  const PlotFrame& f = model.frame;
  const double span = std::abs(f.value_max - f.value_min);
  const double spacing = model.chart.style.axes.spacing.value_or(
      f.tick_spacing.value_or(nice_step_of((f.value_max - f.value_min) / 5)));
  // Rejects NaN as well as zero and negative sizes before the logarithm and the division.
  if (!(span > 0) || !(spacing > 0) || !std::isfinite(spacing)) return false;
  const double length = f.horizontal ? f.width : f.height;
  // One decimal place below the leading digit. For spacing 20 over a span of 100 this is 1, which
  // covers 4 units on a plot 400 long and 8 on one 800 long; at scale 1 the second is just enough.
  const double fine = std::pow(10.0, std::floor(std::log10(spacing)) - 1);
  return fine * length / span >= 8 * model.scale;
}

AxisScaleFacts scale_facts(const ChartData& data, bool fixed, double current_min,
                           double current_max, bool guard_span) {
  AxisScaleFacts facts;
  facts.present = true;
  const auto [low, high] = value_extent(data);
  // On a scale that is not fixed, the maximum in force is already the automatic one.
  facts.automatic_max = fixed ? automatic_maximum(low, high) : current_max;
  double span = std::abs(current_max - current_min);
  if (guard_span) span = std::max(span, model_epsilon);
  // The maximum may not go below the highest data value, nor closer to the minimum than a
  // twentieth of the span. On a scale from 0 to 100, data up to 80 gives 80 and data up to 3 gives
  // 5.
  facts.lowest_max = std::max(high, current_min + 0.05 * span);
  return facts;
}

}  // namespace

namespace handles_detail {

// Follows the line as a share from 0 at a to 1 at b. From (-5,5) to (15,5) in a 0 to 10 square,
// the entry is 0.25 and the exit 0.75, giving x 0 and 10. The ranges must run from low to high.
std::optional<std::array<double, 4>> clipped_line(NumberPair a, NumberPair b, NumberPair xs,
                                                  NumberPair ys) {
  const double dx = b[0] - a[0];
  const double dy = b[1] - a[1];
  const std::array<double, 4> p{-dx, dx, -dy, dy};
  const std::array<double, 4> q{a[0] - xs[0], xs[1] - a[0], a[1] - ys[0], ys[1] - a[1]};
  double entry = 0;
  double exit = 1;
  for (std::size_t i = 0; i < 4; ++i) {
    // Parallel to this edge: the line is either wholly beyond it or not limited by it, and
    // dividing by p would be meaningless.
    if (std::abs(p[i]) < model_epsilon) {
      if (q[i] < 0) return std::nullopt;
      continue;
    }
    const double t = q[i] / p[i];
    // A negative p means the line is coming in across this edge, so the latest entry and the
    // earliest exit bound the visible part.
    if (p[i] < 0)
      entry = std::max(entry, t);
    else
      exit = std::min(exit, t);
  }
  // Equal shares are kept, so a line that just touches a corner yields a single point twice.
  if (entry > exit) return std::nullopt;
  return std::array<double, 4>{a[0] + entry * dx, a[1] + entry * dy, a[0] + exit * dx,
                               a[1] + exit * dy};
}

}  // namespace handles_detail

// Gives nothing when the frame has no slots, no size, or a category count that differs from the
// data, since positions could not be matched then. The shape box is not filled in here; once it is
// set, collect_grips must run again for the frame grips to appear.
std::optional<HandleModel> build_handle_model(const LoadedChart& chart, const PlotFrame& frame,
                                              double scale) {
  const std::uint64_t categories = slot_count(frame);
  if (categories == 0 || frame.category_count != chart.data.categories.size() ||
      !(frame.width > 0) || !(frame.height > 0))
    return std::nullopt;
  (void)categories;
  HandleModel model;
  model.chart = chart;
  model.frame = frame;
  const Style& style = chart.style;
  const PlotFamily family = family_of(chart.kind);
  // The primary facts leave out the series on the second axis, and the second facts keep just
  // those, so neither scale is limited by the other's data.
  if (family.free_value_scale()) {
    model.primary = scale_facts(data_without_series(chart.data, style.axes.second),
                                style.axis.has_value(), frame.value_min, frame.value_max, true);
  }
  if (frame.second_axis && !style.axes.second.empty()) {
    model.second = scale_facts(data_keeping_series(chart.data, style.axes.second),
                               style.axes.second_scale.has_value(), frame.second_range[0],
                               frame.second_range[1], false);
  }
  model.drawn = series_geometry(chart.data, style, series_colours(chart));
  model.items = annotation_items_with(chart, std::nullopt);
  if (family.family() == FamilyKind::scatter) model.marks = bubble_marks(chart.data, style, frame);
  // Kept above zero, and NaN becomes 0.01 too, because the hit tolerances are multiples of it.
  model.scale = scale > 0.01 ? scale : 0.01;
  if (family.family() == FamilyKind::column_bar) {
    if (std::optional<double> gap = column_gap(style, chart.kind)) {
      model.gap_adjustable = true;
      // A gap stored with the chart wins over the one worked out from the style, which is rounded
      // to a whole number.
      model.gap = chart.gap ? static_cast<std::int32_t>(*chart.gap)
                            : static_cast<std::int32_t>(std::lround(*gap));
    }
  }
  model.ticks = style.axes.ticks != TickMarks::none;
  // Needs the scale set above, as the step is judged in overlay pixels.
  model.fine_steps = fine_tick_steps(model);
  // Comes last because the grip helpers read the geometry, items, marks, axis facts and gap and
  // tick settings filled in above.
  collect_grips(model);
  return model;
}

// Clears both lists first, so it can be run again after the model changes without doubling grips.
// The order of the calls matters to hit_grip, which gives ties to the earlier grip and takes the
// first segment within reach.
void collect_grips(HandleModel& model) {
  model.grips.clear();
  model.segments.clear();
  add_annotation_grips(model);
  add_partition_grips(model);
  add_gap_grip(model);
  add_point_base_grip(model);
  add_axis_grips(model);
  add_break_and_tick_grips(model);
  add_pie_grips(model);
  if (std::optional<BubbleMark> largest = largest_bubble(model.marks, model.chart.kind))
    model.grips.push_back({grip::bubble_size, {}, 0, largest->x + largest->radius, largest->y, 1});
  add_frame_grips(model);
}

// Prefers the line as laid out, so that grips sit on what is drawn, and otherwise places the
// item's own points on the plot. The whole layout is run on each call.
PointList annotation_handles(const HandleModel& model, const AnnotationItem& item) {
  const std::vector<AnnotationShape> shapes = layout_annotations(
      model.chart.data, model.chart.style, model.frame, model.chart.label_font_size, {});
  for (const AnnotationShape& shape : shapes) {
    if (shape.id != "line" || !annotation_eq(shape.annotation, item.annotation)) continue;
    if (const auto* line = std::get_if<ShapeBody::Line>(&shape.body.body)) return line->points;
    // The matching shape is not a line after all, so the item's own points are used.
    break;
  }
  PointList points;
  // Lists of unequal length are cut to the shorter one.
  const std::size_t n = std::min(item.xs.size(), item.ys.size());
  for (std::size_t i = 0; i < n; ++i)
    points.push_back(plot_position(model.frame, item.xs[i], item.ys[i]));
  return points;
}

// Works on a copy of the style, so the chart is untouched. The extra annotation is added unless an
// equal one is already there, which avoids laying the same one out twice.
std::vector<AnnotationItem> annotation_items_with(const LoadedChart& chart,
                                                  const std::optional<Annotation>& extra) {
  Style style = chart.style;
  if (extra && !std::any_of(style.annotations.begin(), style.annotations.end(),
                            [&](const Annotation& a) { return annotation_eq(a, *extra); }))
    style.annotations.push_back(*extra);
  return chart_annotations(chart.data, style);
}

// Turns a plot point into a category and a value. Neither is clamped, so a point outside the plot
// gives results beyond the axis and the caller must limit them.
std::pair<double, double> axis_position(const PlotFrame& frame, double x, double y) {
  const double n_slots = static_cast<double>(std::max<std::uint64_t>(slot_count(frame), 1));
  double n = n_slots;
  // Subtracting this adds half a slot: with 4 slots over 400 units, 50 from the start is 0.5 +
  // 0.5, the centre of category 1.
  double offset = -0.5;
  if (frame.categories_on_edges) {
    // With categories on the edges there is one interval fewer: 4 slots make 3, the start is
    // category 1 and the far end category 4.
    n = std::max(1.0, n_slots - 1);
    offset = -1;
  }
  const double along = frame.horizontal ? frame.height : frame.width;
  const double across = frame.horizontal ? frame.width : frame.height;
  const double a = frame.horizontal ? y - frame.top : x - frame.left;
  const double d = frame.horizontal ? x - frame.left : frame.top + frame.height - y;
  const double category = (along != 0 ? a * n / along : 0) - offset;
  const double span = std::max(std::abs(frame.value_max - frame.value_min), model_epsilon);
  double value = frame.value_min + (across != 0 ? d * span / across : 0);
  // Above the break the drawn scale is squeezed. With from 50, to 150 and room 10, a drawn 55 is
  // half way through the room and means 100, while a drawn 60 becomes 60 + 100 - 10 = 150, so the
  // two branches meet.
  if (frame.value_break && value > frame.value_break->from) {
    const ValueBreak& b = *frame.value_break;
    if (value >= b.from + b.room)
      value = value + (b.to - b.from) - b.room;
    else if (b.room > 0)
      value = b.from + (b.to - b.from) * (value - b.from) / b.room;
  }
  return {category, value};
}

// Names a grip by kind, detail and annotation instead of its place in the list, so an id stays
// usable after collect_grips rebuilds the grips.
GripId grip_id_of(const Grip& g) {
  GripId id;
  id.kind = g.kind;
  if (g.kind == grip::frame)
    id.detail = g.end;
  else if (g.kind <= grip::connector_end || g.kind == grip::plot_side)
    id.detail = {g.end[0], 0, 0, 0};
  if (g.kind <= grip::annotation_line) id.first = g.annotation;
  return id;
}

// Tries targets in a fixed order: frame grips, other grips, annotation lines, plot sides, labels.
// An earlier group wins even if a later one is nearer, and the tolerances grow with the scale.
GripId hit_grip(const HandleModel& model, double x, double y) {
  const double f = model.scale;
  const auto nearest = [&](auto&& takes, double tolerance) -> std::optional<std::size_t> {
    std::optional<std::size_t> best;
    double best_d = tolerance * tolerance;
    for (std::size_t i = 0; i < model.grips.size(); ++i) {
      const Grip& g = model.grips[i];
      if (!takes(g.kind)) continue;
      const double d = squared_distance(g.x, g.y, x, y);
      // The limit itself counts as a hit; after that a grip must be strictly nearer, so of two at
      // the same spot the one added first is taken.
      if (d <= best_d && (!best || d < best_d)) {
        best = i;
        best_d = d;
      }
    }
    return best;
  };
  const auto id_of = [](const Grip& g) { return grip_id_of(g); };
  if (auto i = nearest([](std::uint8_t k) { return k == grip::frame; }, 9.8 * f))
    return id_of(model.grips[*i]);
  if (auto i =
          nearest([](std::uint8_t k) { return k != grip::frame && k != grip::plot_side; }, 7 * f))
    return id_of(model.grips[*i]);
  // Takes the first line within reach, not the nearest one.
  for (const AnnotationSegment& s : model.segments)
    if (segment_distance(s, x, y) <= 5.6 * f) {
      GripId id;
      id.kind = grip::annotation_line;
      id.first = s.annotation;
      return id;
    }
  // Left until after the lines, so that an annotation crossing the middle of a plot edge can still
  // be picked.
  if (auto i = nearest([](std::uint8_t k) { return k == grip::plot_side; }, 7 * f))
    return id_of(model.grips[*i]);
  // Widens a label's box a little on all sides; where boxes overlap the first label in the list is
  // taken.
  const double w = 1.5 * f;
  for (const LabelHandle& label : model.labels)
    if (x >= label.left - w && x <= label.left + label.width + w && y >= label.top - w &&
        y <= label.top + label.height + w) {
      GripId id;
      id.kind = grip::label;
      // label_drag_outcome reads these two back as the series and the point.
      id.first = label.series;
      id.second = label.point;
      return id;
    }
  return {};
}

}  // namespace chart
