#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "chart/annotation_drag.h"
#include "chart/family.h"

namespace chart {

namespace {

constexpr double drag_tiny = std::numeric_limits<double>::epsilon();
constexpr double level_snap_pixels = 6;
constexpr double free_step_pixels = 3;

std::string category_text(const HandleModel& model, std::uint64_t category) {
  const auto& texts = model.chart.data.categories;
  return category < texts.size() ? texts[category] : std::string();
}

std::vector<TextBox> category_boxes(const HandleModel& model,
                                    std::initializer_list<std::uint64_t> categories) {
  std::vector<TextBox> boxes;
  for (const std::uint64_t c : categories)
    if (auto box = category_box(model.drawn, model.chart.kind, model.frame, c))
      boxes.push_back(*box);
  return boxes;
}

// The new ends of a growth rate or difference; none when both ends would meet.
std::optional<DragOutcome> moved_end(const HandleModel& model, std::uint64_t position,
                                     Annotation edited, std::uint64_t from, std::uint64_t to) {
  if (from == to) return std::nullopt;
  const std::uint64_t low = std::min(from, to);
  const std::uint64_t high = std::max(from, to);
  return annotation_edit_outcome(
      model, position, edited,
      fmt::format("{} to {}", category_text(model, low), category_text(model, high)),
      category_boxes(model, {low, high}));
}

std::optional<DragOutcome> end_outcome(const HandleModel& model, const GripId& held,
                                       const Annotation& stored, double x, double y) {
  const bool second = held.detail[0] == 1;
  const std::uint64_t c = category_under(model, x, y);
  if (const auto* cagr = std::get_if<Annotation::Cagr>(&stored.kind)) {
    Annotation::Cagr edited = *cagr;
    (second ? edited.to : edited.from) = c;
    if (edited.from == edited.to) return std::nullopt;
    if (edited.from > edited.to) std::swap(edited.from, edited.to);
    return moved_end(model, held.first, Annotation{edited}, edited.from, edited.to);
  }
  if (const auto* difference = std::get_if<Annotation::Difference>(&stored.kind)) {
    Annotation::Difference edited = *difference;
    (second ? edited.to : edited.from) = c;
    return moved_end(model, held.first, Annotation{edited}, edited.from, edited.to);
  }
  return std::nullopt;
}

struct Anchor {
  std::uint64_t category = 0;
  std::uint64_t series = 0;
  std::uint8_t side = 1;
};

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
  if (!annotation_applies_to(edited, data)) return std::nullopt;
  std::string caption = category_text(model, anchor->category);
  if (data.series.size() >= 2 && anchor->series < data.series.size() &&
      model.chart.kind != ChartKind::waterfall)
    caption = fmt::format("{} {}", data.series[anchor->series].name, caption);
  std::vector<TextBox> highlight;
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
    for (const auto& value : model.chart.data.series[series].values)
      if (value && std::isfinite(*value)) sum += *value, ++count;
  } else {
    for (const auto& level : levels)
      if (level) sum += *level, ++count;
  }
  if (count == 0) return std::nullopt;
  return sum / static_cast<double>(count);
}

std::optional<DragOutcome> line_outcome(const HandleModel& model, const GripId& held,
                                        const Annotation& stored, double x, double y) {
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
  const double tolerance = level_snap_pixels * model.scale / per_unit;

  std::vector<std::optional<double>> levels;
  for (std::size_t c = 0; c < data.categories.size(); ++c) {
    const auto anchor = annotation_anchor(model.drawn, data, c, series, 2);
    levels.push_back(anchor ? std::optional(anchor->second) : std::nullopt);
  }
  std::optional<Annotation> chosen;
  std::string caption;
  std::vector<TextBox> highlight;
  double best = 0;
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
    chosen = Annotation{Annotation::Value{
        round_to_nice_step(pointer, free_step_pixels * model.scale / per_unit), series}};
    caption.clear();
    highlight.clear();
  }
  return annotation_edit_outcome(model, held.first, *chosen, std::move(caption),
                                 std::move(highlight));
}

}  // namespace

std::uint64_t category_under(const HandleModel& model, double x, double y) {
  const double position = axis_position(model.frame, x, y).first;
  const std::size_t count = model.chart.data.categories.size();
  if (count == 0) return 0;
  const auto& listed = model.frame.category_positions;
  if (listed.empty()) {
    const double rounded = std::max(std::round(position), 1.0) - 1;
    return static_cast<std::uint64_t>(std::min(rounded, static_cast<double>(count - 1)));
  }
  std::uint64_t best = 0;
  double best_distance = std::numeric_limits<double>::infinity();
  for (std::size_t c = 0; c < count; ++c) {
    const double at = c < listed.size() ? listed[c] : static_cast<double>(c + 1);
    const double d = std::abs(at - position);
    if (d < best_distance) best = c, best_distance = d;
  }
  return best;
}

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
  const double decimals = std::max(0.0, -std::floor(std::log10(step))) + 1;
  const double scale = std::pow(10.0, decimals);
  return std::round(rounded * scale) / scale;
}

std::optional<DragOutcome> annotation_drag_outcome(const HandleModel& model, const GripId& held,
                                                   double x, double y) {
  const auto& list = model.chart.style.annotations;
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
