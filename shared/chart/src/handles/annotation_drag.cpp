/*
 * Works out what an annotation becomes when one of its grips is dragged to a point on the slide.
 * annotation_drag_outcome picks the path by grip kind: ends move to a category, an anchor or a
 * plot coordinate, while whole lines shift or snap to a level. Each path edits a copy of the
 * stored annotation, leaving the model untouched, and returns a DragOutcome, or nothing when the
 * drag has no valid result. Catch distances and steps are given in pixels and turned into data
 * units through the plot frame and the model's scale.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "chart/annotation_drag.h"
#include "chart/chart_xml.h"
#include "chart/family.h"
#include "handles/line_clip.h"

namespace chart {
namespace {

// The lower limit for divisors below, so a plot of zero size or a range of zero length does not
// cause a division by zero.
constexpr double drag_tiny = std::numeric_limits<double>::epsilon();
// Pixel distances: multiplied by the model's scale and divided by the slide length of one data
// unit, they become distances in data units.
constexpr double level_snap_pixels = 6;
constexpr double free_step_pixels = 3;

std::string category_text(const HandleModel& model, std::uint64_t category) {
  const auto& texts = model.chart.data.categories;
  return category < texts.size() ? texts[category] : std::string();
}

std::vector<TextBox> category_boxes(const HandleModel& model,
                                    std::initializer_list<std::uint64_t> categories) {
  std::vector<TextBox> boxes;
  // Categories without a box are passed over, so the list can be shorter than the input.
  for (const std::uint64_t c : categories)
    if (auto box = category_box(model.drawn, model.chart.kind, model.frame, c))
      boxes.push_back(*box);
  return boxes;
}

// The new ends of a growth rate or difference; none when both ends would meet.
std::optional<DragOutcome> moved_end(const HandleModel& model, std::uint64_t position,
                                     Annotation edited, std::uint64_t from, std::uint64_t to) {
  if (from == to) return std::nullopt;
  // Sorting affects just the caption and the highlight, which read from the lower category to the
  // higher; `edited` keeps the direction it came with.
  const std::uint64_t low = std::min(from, to);
  const std::uint64_t high = std::max(from, to);
  return annotation_edit_outcome(
      model, position, edited,
      fmt::format("{} to {}", category_text(model, low), category_text(model, high)),
      category_boxes(model, {low, high}));
}

NumberPair value_span(const PlotFrame& f) {
  return {f.value_min, f.value_max};
}

// A data point on the slide: through the x range when the chart has one.
std::pair<double, double> data_on_slide(const PlotFrame& f, double x, double y) {
  if (!f.x_range) return plot_position(f, x, y);
  const NumberPair xs = *f.x_range;
  const double per_x = f.width / std::max(std::abs(xs[1] - xs[0]), drag_tiny);
  const double per_y = f.height / std::max(std::abs(f.value_max - f.value_min), drag_tiny);
  // Slide y grows downwards, so values are measured up from the bottom edge. With left 100, width
  // 200 and an x range of 0 to 10, x = 3 lands at 100 + 3 * 20 = 160.
  return {f.left + (x - xs[0]) * per_x, f.top + f.height - (y - f.value_min) * per_y};
}

// One coordinate read off the plot: the range's ends catch it within 6 px, else it is cut into
// the range and put on the nice step of 3 px.
double snapped_coordinate(double value, double low, double high, double per_unit, double scale) {
  // The ends are tested first, so a pointer slightly past the edge still lands exactly on it. At
  // 20 px per unit and scale 1 the catch is 6 / 20 = 0.3 units, so 0.25 on a range of 0 to 10
  // becomes 0.
  if (std::abs(value - low) <= level_snap_pixels * scale / per_unit) return low;
  if (std::abs(value - high) <= level_snap_pixels * scale / per_unit) return high;
  // std::clamp needs its bounds in order, and min and max provide that even for a range given high
  // to low. With the same 20 px per unit the raw step is 0.15, the nice step 0.2, and 3.07 becomes
  // 3.
  return round_to_nice_step(std::clamp(value, std::min(low, high), std::max(low, high)),
                            free_step_pixels * scale / per_unit);
}

std::optional<DragOutcome> partition_end_outcome(const HandleModel& model, const GripId& held,
                                                 const Annotation::Partition& stored, double x,
                                                 double y) {
  const PlotFrame& f = model.frame;
  if (!f.x_range) return std::nullopt;
  // The end that is not held is taken from the clipped line rather than from the stored one, so it
  // stays where the visible line ends while the held end follows the pointer.
  const auto line = handles_detail::clipped_line(stored.from, stored.to, *f.x_range, value_span(f));
  if (!line) return std::nullopt;
  const auto [px, py] = scatter_point_under(model, x, y);
  Annotation::Partition moved = stored;
  // A detail of 1 means the `to` end is held; other values mean the `from` end.
  if (held.detail[0] == 1) {
    moved.from = {(*line)[0], (*line)[1]};
    moved.to = {px, py};
  } else {
    moved.from = {px, py};
    moved.to = {(*line)[2], (*line)[3]};
  }
  return partition_drag_outcome(model, held.first, Annotation{stored}, moved);
}

// Shifts the whole line by the gap between the pointer and the nearest spot on the line. Dragging
// along the line therefore does nothing, and the line keeps its length and slope.
std::optional<DragOutcome> partition_line_outcome(const HandleModel& model, const GripId& held,
                                                  const Annotation::Partition& stored, double x,
                                                  double y) {
  const PlotFrame& f = model.frame;
  const auto a = data_on_slide(f, stored.from[0], stored.from[1]);
  const auto b = data_on_slide(f, stored.to[0], stored.to[1]);
  const double dx = b.first - a.first;
  const double dy = b.second - a.second;
  // t is the pointer's projection onto the line, 0 at the first end and 1 at the second. For ends
  // (0, 0) and (100, 0) and a pointer at (30, -20) it is 0.3, so the foot is (30, 0). It is not
  // limited to 0 to 1, so a pointer beyond an end still works; a line of zero length gives 0.
  const double t =
      ((x - a.first) * dx + (y - a.second) * dy) / std::max(dx * dx + dy * dy, drag_tiny);
  const auto foot = scatter_point_under(model, a.first + t * dx, a.second + t * dy);
  const auto pointer = scatter_point_under(model, x, y);
  double shift_x = pointer.first - foot.first;
  double shift_y = pointer.second - foot.second;
  // On such a line foot and pointer share this coordinate but for rounding, which snapping could
  // blow up into a whole step; setting the shift to zero rules that out.
  if (std::abs(dx) < 1e-9) shift_y = 0;  // a vertical line only moves sideways
  if (std::abs(dy) < 1e-9) shift_x = 0;  // a horizontal one only up and down
  Annotation::Partition moved = stored;
  moved.from = {stored.from[0] + shift_x, stored.from[1] + shift_y};
  moved.to = {stored.to[0] + shift_x, stored.to[1] + shift_y};
  return partition_drag_outcome(model, held.first, Annotation{stored}, moved);
}

std::optional<DragOutcome> end_outcome(const HandleModel& model, const GripId& held,
                                       const Annotation& stored, double x, double y) {
  const bool second = held.detail[0] == 1;
  const std::uint64_t c = category_under(model, x, y);
  if (const auto* cagr = std::get_if<Annotation::Cagr>(&stored.kind)) {
    Annotation::Cagr edited = *cagr;
    (second ? edited.to : edited.from) = c;
    if (edited.from == edited.to) return std::nullopt;
    // A growth rate is kept with its earlier category first. Dragging the start of 1 to 3 onto 5
    // gives 5 and 3, which are swapped to 3 and 5. Equal ends were refused just before.
    if (edited.from > edited.to) std::swap(edited.from, edited.to);
    return moved_end(model, held.first, Annotation{edited}, edited.from, edited.to);
  }
  if (const auto* partition = std::get_if<Annotation::Partition>(&stored.kind))
    return partition_end_outcome(model, held, *partition, x, y);
  if (const auto* difference = std::get_if<Annotation::Difference>(&stored.kind)) {
    // Unlike the growth rate, a difference keeps its direction: ends dragged past each other are
    // not swapped.
    Annotation::Difference edited = *difference;
    (second ? edited.to : edited.from) = c;
    return moved_end(model, held.first, Annotation{edited}, edited.from, edited.to);
  }
  return std::nullopt;
}

// One place an annotation end can attach to; corner_of reads side 0 as left, 2 as right and the
// rest as middle.
struct Anchor {
  std::uint64_t category = 0;
  std::uint64_t series = 0;
  std::uint8_t side = 1;
};

// Tries each category, series and allowed side and keeps the anchor closest to the pointer, with
// distances measured on the slide so that both axes weigh alike. Gives nothing when the chart
// offers no anchor.
std::optional<Anchor> nearest_anchor(const HandleModel& model, bool connector, double x, double y) {
  const ChartData& data = model.chart.data;
  const bool waterfall = model.chart.kind == ChartKind::waterfall;
  const std::size_t series =
      waterfall ? std::min<std::size_t>(data.series.size(), 1) : data.series.size();
  const std::vector<std::uint8_t> sides =
      connector ? std::vector<std::uint8_t>{1, 0, 2} : std::vector<std::uint8_t>{2};
  std::optional<Anchor> best;
  double best_distance = 0;
  for (std::size_t c = 0; c < data.categories.size(); ++c)
    for (std::size_t s = 0; s < series; ++s)
      for (const std::uint8_t side : sides) {
        const auto point = annotation_anchor(model.drawn, data, c, s, side);
        if (!point) continue;
        const auto [px, py] = plot_position(model.frame, point->first, point->second);
        const double d = std::hypot(px - x, py - y);
        if (best && !(d < best_distance)) continue;
        best = Anchor{c, s, side};
        best_distance = d;
      }
  return best;
}

Corner corner_of(std::uint8_t side) {
  return side == 0 ? Corner::left : side == 2 ? Corner::right : Corner::middle;
}

// Moves one end of a level difference or connector to the nearest anchor. The other end is copied
// over unchanged, and other annotation kinds give nothing.
std::optional<DragOutcome> anchor_outcome(const HandleModel& model, const GripId& held,
                                          const Annotation& stored, double x, double y) {
  const bool second = held.detail[0] == 1;
  const auto* level_difference = std::get_if<Annotation::LevelDifference>(&stored.kind);
  const auto* connector = std::get_if<Annotation::Connector>(&stored.kind);
  if (level_difference == nullptr && connector == nullptr) return std::nullopt;
  const auto anchor = nearest_anchor(model, connector != nullptr, x, y);
  if (!anchor) return std::nullopt;
  Annotation edited;
  if (level_difference != nullptr) {
    Annotation::LevelDifference moved = *level_difference;
    (second ? moved.to : moved.from) = anchor->category;
    (second ? moved.to_series : moved.from_series) = anchor->series;
    edited.kind = moved;
  } else {
    Annotation::Connector moved = *connector;
    (second ? moved.to : moved.from) = anchor->category;
    (second ? moved.to_series : moved.from_series) = anchor->series;
    (second ? moved.to_corner : moved.from_corner) = corner_of(anchor->side);
    edited.kind = moved;
  }
  const ChartData& data = model.chart.data;
  // The test covers the edited annotation as a whole, so a new end that does not go with the
  // unmoved one yields no outcome.
  if (!annotation_applies_to(edited, data)) return std::nullopt;
  std::string caption = category_text(model, anchor->category);
  // The series name is added just where it tells points apart: with two or more series and not in
  // a waterfall.
  if (data.series.size() >= 2 && anchor->series < data.series.size() &&
      model.chart.kind != ChartKind::waterfall)
    caption = fmt::format("{} {}", data.series[anchor->series].name, caption);
  std::vector<TextBox> highlight;
  // Highlights the single point when it has a box and falls back to the whole category otherwise.
  if (auto box =
          point_box(model.drawn, model.chart.kind, model.frame, anchor->series, anchor->category))
    highlight.push_back(*box);
  else
    highlight = category_boxes(model, {anchor->category});
  return annotation_edit_outcome(model, held.first, edited, std::move(caption),
                                 std::move(highlight));
}

// The mean an average line of the series stands at: of its numbers for clustered columns and
// bars and for lines, of its drawn levels for every other chart.
std::optional<double> series_mean(const HandleModel& model, std::uint64_t series,
                                  const std::vector<std::optional<double>>& levels) {
  const ChartKind kind = model.chart.kind;
  const bool plain = kind == ChartKind::clustered || kind == ChartKind::bar_clustered ||
                     family_of(kind).family() == FamilyKind::line;
  double sum = 0;
  std::size_t count = 0;
  if (plain) {
    if (series >= model.chart.data.series.size()) return std::nullopt;
    // Empty and non-finite cells are left out of the count, not taken as zero: 2, empty and 4
    // average to 3.
    for (const auto& value : model.chart.data.series[series].values)
      if (value && std::isfinite(*value)) sum += *value, ++count;
  } else {
    for (const auto& level : levels)
      if (level) sum += *level, ++count;
  }
  if (count == 0) return std::nullopt;
  return sum / static_cast<double>(count);
}

// A dragged value line may change its type. Near a drawn level it becomes a Level, near the mean
// an Average, and elsewhere a free Value, but it keeps its series and its place in the list.
// Partitions go their own way first.
std::optional<DragOutcome> line_outcome(const HandleModel& model, const GripId& held,
                                        const Annotation& stored, double x, double y) {
  if (const auto* partition = std::get_if<Annotation::Partition>(&stored.kind))
    return partition_line_outcome(model, held, *partition, x, y);
  std::uint64_t series = 0;
  if (const auto* level = std::get_if<Annotation::Level>(&stored.kind))
    series = level->series;
  else if (const auto* value = std::get_if<Annotation::Value>(&stored.kind))
    series = value->series;
  else if (const auto* average = std::get_if<Annotation::Average>(&stored.kind))
    series = average->series;
  else
    return std::nullopt;

  const PlotFrame& f = model.frame;
  const ChartData& data = model.chart.data;
  const double pointer = axis_position(f, x, y).second;
  const double length = f.horizontal ? f.width : f.height;
  const double per_unit = length / std::max(std::abs(f.value_max - f.value_min), drag_tiny);
  // The catch distance in value units: 200 px for a range of 0 to 50 is 4 px per unit, so at scale
  // 1 it is 6 / 4 = 1.5.
  const double tolerance = level_snap_pixels * model.scale / per_unit;

  std::vector<std::optional<double>> levels;
  for (std::size_t c = 0; c < data.categories.size(); ++c) {
    const auto anchor = annotation_anchor(model.drawn, data, c, series, 2);
    // A category without an anchor gets an empty entry, so that an index into `levels` remains the
    // category's index.
    levels.push_back(anchor ? std::optional(anchor->second) : std::nullopt);
  }
  std::optional<Annotation> chosen;
  std::string caption;
  std::vector<TextBox> highlight;
  double best = 0;
  // Keeps a candidate if it applies to the data, lies within the tolerance and is strictly nearer
  // than the best so far. On a tie the earlier one stays, so a level wins over the average, which
  // is offered last.
  auto consider = [&](const Annotation& candidate, double at, std::string text,
                      std::vector<TextBox> boxes) {
    if (!annotation_applies_to(candidate, data)) return;
    const double d = std::abs(at - pointer);
    if (!(d <= tolerance) || (chosen && !(d < best))) return;
    chosen = candidate;
    best = d;
    caption = std::move(text);
    highlight = std::move(boxes);
  };
  for (std::size_t c = 0; c < levels.size(); ++c)
    if (levels[c])
      consider(Annotation{Annotation::Level{c, series}}, *levels[c],
               "At " + category_text(model, c), category_boxes(model, {c}));
  if (const auto mean = series_mean(model, series, levels))
    consider(Annotation{Annotation::Average{series}}, *mean, "Average", {});
  if (!chosen) {
    // With nothing in reach the line stands at the pointer's own value, rounded. At 4 px per unit
    // the raw step is 0.75, the nice step 1, and 17.3 becomes 17.
    chosen = Annotation{Annotation::Value{
        round_to_nice_step(pointer, free_step_pixels * model.scale / per_unit), series}};
    caption.clear();
    highlight.clear();
  }
  return annotation_edit_outcome(model, held.first, *chosen, std::move(caption),
                                 std::move(highlight));
}

}  // namespace

std::pair<double, double> scatter_point_under(const HandleModel& model, double x, double y) {
  const PlotFrame& f = model.frame;
  // Without an x range the position is returned as axis_position gives it, with no snapping.
  if (!f.x_range) return axis_position(f, x, y);
  const NumberPair xs = *f.x_range;
  const double per_x = f.width / std::max(std::abs(xs[1] - xs[0]), drag_tiny);
  const double length = f.horizontal ? f.width : f.height;
  const double per_y = length / std::max(std::abs(f.value_max - f.value_min), drag_tiny);
  // Undoes data_on_slide before the snapping: with left 100, width 200 and a range of 0 to 10, a
  // slide x of 160 gives 10 * 60 / 200 = 3.
  const double raw_x = xs[0] + (xs[1] - xs[0]) * (x - f.left) / std::max(f.width, drag_tiny);
  const double raw_y = f.value_min + (f.top + f.height - y) / per_y;
  return {snapped_coordinate(raw_x, xs[0], xs[1], per_x, model.scale),
          snapped_coordinate(raw_y, f.value_min, f.value_max, per_y, model.scale)};
}

std::optional<DragOutcome> partition_drag_outcome(const HandleModel& model, std::uint64_t position,
                                                  const Annotation& stored,
                                                  const Annotation::Partition& moved) {
  const PlotFrame& f = model.frame;
  if (!f.x_range || !annotation_applies_to(stored, model.chart.data)) return std::nullopt;
  // Clipping serves the guide alone. The caption and the edited annotation keep the moved ends in
  // full, even where they lie outside the plot. A line with no part inside gives no outcome.
  const auto line = handles_detail::clipped_line(moved.from, moved.to, *f.x_range, value_span(f));
  if (!line) return std::nullopt;
  DragOutcome out;
  out.guide = {data_on_slide(f, (*line)[0], (*line)[1]), data_on_slide(f, (*line)[2], (*line)[3])};
  out.caption = "(" + xml::number_text(moved.from[0]) + ", " + xml::number_text(moved.from[1]) +
                ") to (" + xml::number_text(moved.to[0]) + ", " + xml::number_text(moved.to[1]) +
                ")";
  const Annotation edited{moved};
  // Dragging a line back to where it was sets no command, but the guide, caption and edited
  // annotation are still filled in for display.
  if (!(edited == stored)) out.command = ChartCommand{ChartCommand::Replace{edited, position}};
  out.edited_annotation = edited;
  out.anchor = out.guide.front();
  return out;
}

std::uint64_t category_under(const HandleModel& model, double x, double y) {
  const double position = axis_position(model.frame, x, y).first;
  const std::size_t count = model.chart.data.categories.size();
  // Besides answering for empty data, this keeps count - 1 below from wrapping around.
  if (count == 0) return 0;
  const auto& listed = model.frame.category_positions;
  if (listed.empty()) {
    // Without listed positions, categories stand at 1, 2, 3 and so on: position 2.4 rounds to 2,
    // which is index 1. Positions left of the first category or right of the last are held to
    // those two.
    const double rounded = std::max(std::round(position), 1.0) - 1;
    return static_cast<std::uint64_t>(std::min(rounded, static_cast<double>(count - 1)));
  }
  std::uint64_t best = 0;
  double best_distance = std::numeric_limits<double>::infinity();
  for (std::size_t c = 0; c < count; ++c) {
    // Categories beyond a short list fall back to the same 1, 2, 3 numbering. If two are equally
    // near, the lower index wins.
    const double at = c < listed.size() ? listed[c] : static_cast<double>(c + 1);
    const double d = std::abs(at - position);
    if (d < best_distance) best = c, best_distance = d;
  }
  return best;
}

// Rounds value to a multiple of the nice number at or above raw: raw 3 gives step 5, so 17 becomes
// 15. A raw that is zero, negative or not finite gives step 1.
double round_to_nice_step(double value, double raw) {
  double step = 1;
  if (raw > 0 && std::isfinite(raw)) {
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    step = 10 * p;
    for (const double m : {1.0, 2.0, 2.5, 5.0})
      if (m * p >= 0.999999999 * raw) {
        step = m * p;
        break;
      }
  }
  const double rounded = std::round(value / step) * step;
  // One decimal more than the place of the step's first digit, so a step of 0.25 keeps two and
  // 0.75 stays exact. The second rounding clears noise: 3 * 0.1 comes out as 0.3 and not
  // 0.30000000000000004.
  const double decimals = std::max(0.0, -std::floor(std::log10(step))) + 1;
  const double scale = std::pow(10.0, decimals);
  return std::round(rounded * scale) / scale;
}

std::optional<DragOutcome> annotation_drag_outcome(const HandleModel& model, const GripId& held,
                                                   double x, double y) {
  const auto& list = model.chart.style.annotations;
  // The grip refers to its annotation by position in the list, so one that points past the current
  // end is ignored.
  if (held.first >= list.size()) return std::nullopt;
  const Annotation& stored = list[held.first];
  switch (held.kind) {
    case grip::annotation_end:
      return end_outcome(model, held, stored, x, y);
    case grip::connector_end:
      return anchor_outcome(model, held, stored, x, y);
    case grip::annotation_line:
      return line_outcome(model, held, stored, x, y);
    default:
      return std::nullopt;
  }
}

}  // namespace chart
