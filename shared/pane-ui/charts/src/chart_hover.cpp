// The hover label of a chart window: the bars first, then the area bands, then the line
// points, then the chart part under the pointer by the overlay's hit test.
#include "pane_ui/chart_hover.h"

#include <algorithm>
#include <cmath>

#include "chart/annotation_names.h"
#include "chart/family.h"
#include "chart/numbers.h"
#include "chart/overlay_input.h"
#include "chart/waterfall.h"

namespace pane_ui {
namespace {

// The pointer must rest this long before the notice and before the label, seconds.
constexpr double notice_rest = 0.060;
// Longer than notice_rest, so during one rest the notice falls due before the label; both are
// measured from the same rest_since.
constexpr double label_rest = 0.350;
// Clock readings are seconds in doubles: a rest of exactly the delay may come out a hair short.
constexpr double clock_slack = 1e-9;
// A line point is labelled this near the pointer, overlay pixels (1.4 times a grip's reach).
constexpr double line_point_reach = 9.8;
// part_texts joins a series and a category with this text and part_label splits them at it again,
// so both must go on using the same constant.
constexpr const char* name_separator = " \u00b7 ";

// Stands in for a series colour when the series index is out of range.
const corvella::core::Rgb label_accent{15, 107, 102};

std::string series_name(const chart::ChartData& data, std::uint64_t s) {
  return s < data.series.size() ? data.series[s].name : std::string();
}

std::string category_name(const chart::ChartData& data, std::uint64_t k) {
  return k < data.categories.size() ? data.categories[k] : std::string();
}

// A missing series or a missing value reads as 0, so a sum over all series can include gaps
// without a special case.
double value_of(const chart::ChartData& data, std::uint64_t s, std::uint64_t k) {
  if (s >= data.series.size()) return 0;
  return chart::value_at(data.series[s].values, k).value_or(0);
}

corvella::core::Rgb series_color(const chart::HandleModel& layout, std::uint64_t s) {
  return s < layout.chart.series.size() ? layout.chart.series[s].color : label_accent;
}

bool waterfall_chart(const chart::HandleModel& layout) {
  return layout.chart.kind == chart::ChartKind::waterfall;
}

// A waterfall's step at a category: "+5" for a step, the plain value at a total column.
std::string waterfall_value(const chart::HandleModel& layout, std::uint64_t series,
                            std::uint64_t category) {
  const chart::ChartData& data = layout.chart.data;
  // The steps are worked out anew from the chart data on each call; a category or series outside
  // them leaves the value at 0.
  const chart::WaterfallSteps steps = chart::waterfall_steps(data);
  double value = 0;
  if (category < steps.rows.size() && series < steps.rows[category].size())
    value = steps.rows[category][series];
  const chart::Style& style = layout.chart.style;
  const std::string text = chart::format_number(value, style.decimals, style.magnitude);
  // Only a step of zero or more outside a total column gets the plus, so 5 becomes "+5" while the
  // same 5 in a total column stays "5".
  if (chart::is_total_row(data, category) || value < 0) return text;
  return "+" + text;
}

// A bar of a waterfall's stack stands for a data series: two invisible bases come first, then
// one above-zero and one below-zero bar per series.
std::uint64_t waterfall_data_series(const chart::HandleModel& layout, std::uint64_t stacked) {
  if (layout.chart.data.series.size() < 2) return 0;
  // Stack bars 2 and 3 belong to data series 0, bars 4 and 5 to series 1. The test for the two
  // bases keeps the unsigned subtraction from wrapping and sends them to series 0.
  return stacked < 2 ? 0 : (stacked - 2) / 2;
}

// The first bar that holds a slide point, with its category; bars without width or height are
// never hit.
std::optional<std::pair<std::uint64_t, const chart::GeometryBar*>> bar_holding(
    const chart::HandleModel& layout, double x, double y) {
  const chart::PlotFrame& f = layout.frame;
  const auto& bars = layout.drawn.bars;
  for (std::uint64_t k = 0; k < bars.size(); ++k)
    for (const chart::GeometryBar& bar : bars[k]) {
      // The two opposite corners of the bar, mapped from axis values to slide coordinates. Their
      // order depends on the bar's direction and the axes, which is why the test below takes min
      // and max on both axes.
      const auto a = chart::plot_position(f, bar.x0, bar.low);
      const auto b = chart::plot_position(f, bar.x1, bar.high);
      // The size is checked after mapping, in slide units, so a zero value whose bar has no height
      // is passed over.
      if (std::abs(a.first - b.first) <= 1e-6 || std::abs(a.second - b.second) <= 1e-6) continue;
      if (x >= std::min(a.first, b.first) && x <= std::max(a.first, b.first) &&
          y >= std::min(a.second, b.second) && y <= std::max(a.second, b.second))
        return std::pair{k, &bar};
    }
  return std::nullopt;
}

std::optional<HoverLabel> bar_label(const chart::HandleModel& layout, double x, double y) {
  const chart::ChartData& data = layout.chart.data;
  const auto held = bar_holding(layout, x, y);
  if (!held) return std::nullopt;
  const auto [k, found] = *held;
  const chart::GeometryBar& bar = *found;
  HoverLabel label;
  label.context = category_name(data, k);
  label.swatch = bar.color;
  if (waterfall_chart(layout)) {
    // In a waterfall the bar's own index counts stack bars, so it must be turned into a data
    // series before a name or step is looked up.
    const std::uint64_t s = waterfall_data_series(layout, bar.series);
    label.name = data.series.size() < 2 ? "Value" : series_name(data, s);
    label.value = waterfall_value(layout, s, k);
  } else {
    // The height of the bar is passed as the share; point_value_text uses it only for percent
    // kinds, where a height of 0.25 reads as 25%.
    std::tie(label.name, label.value) =
        point_value_text(layout, bar.series, k, std::abs(bar.high - bar.low));
  }
  // The label is anchored to the middle of the bar's high end, not to the pointer, so it sits at
  // the same place wherever in the bar the pointer rests.
  std::tie(label.x, label.y) = chart::plot_position(layout.frame, (bar.x0 + bar.x1) / 2, bar.high);
  return label;
}

std::optional<HoverLabel> area_label(const chart::HandleModel& layout, double x, double y) {
  const chart::PlotFrame& f = layout.frame;
  // Works in axis units from here on: the slide point becomes a category position and a value,
  // which can be compared with the area points directly.
  const auto [position, value] = chart::axis_position(f, x, y);
  const double last =
      static_cast<double>(std::max<std::uint64_t>(f.category_count, f.category_positions.size()));
  const double low_value = std::min(f.value_min, f.value_max);
  const double high_value = std::max(f.value_min, f.value_max);
  // Positions reach half a category beyond the first and last, so 4 categories accept 0.5 to 4.5.
  // The value bounds were sorted above because value_min may exceed value_max on the frame.
  if (position < 0.5 || position > last + 0.5 || value < low_value || value > high_value)
    return std::nullopt;
  const auto& areas = layout.drawn.areas;
  // The last area is tried first, so where bands overlap the later one gives the label. Testing
  // before the decrement lets the unsigned index reach 0 and stop there.
  for (std::size_t s = areas.size(); s-- > 0;) {
    const auto& points = areas[s].points;
    // Each pair of neighbouring points forms one segment; an area with fewer than two points has
    // none and cannot be hit.
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
      const auto& p = points[i];
      const auto& q = points[i + 1];
      if (position < std::min(p[0], q[0]) || position > std::max(p[0], q[0])) continue;
      // The fraction of the way from p to q; a segment of no width uses 0 instead of dividing by
      // zero.
      const double t = q[0] != p[0] ? (position - p[0]) / (q[0] - p[0]) : 0;
      // Both edges of the band are interpolated at the pointer's position. If the upper edge runs
      // from 10 to 20 over a lower edge of 0, t = 0.25 gives a band of 0 to 12.5, so a value of 12
      // is inside and 13 is not.
      const double low = p[1] + t * (q[1] - p[1]);
      const double high = p[2] + t * (q[2] - p[2]);
      if (value < std::min(low, high) || value > std::max(low, high)) continue;
      // The label describes the nearer end point rather than an interpolated value; exactly
      // halfway takes the right one. The point's index also serves as its category index.
      const std::size_t j = t < 0.5 ? i : i + 1;
      const auto& end = points[j];
      HoverLabel label;
      label.context = category_name(layout.chart.data, j);
      // The band's thickness at that point is its share, just as a bar's height is in bar_label.
      std::tie(label.name, label.value) = point_value_text(layout, s, j, end[2] - end[1]);
      label.swatch = areas[s].color;
      std::tie(label.x, label.y) = chart::plot_position(f, end[0], (end[1] + end[2]) / 2);
      return label;
    }
  }
  return std::nullopt;
}

std::optional<HoverLabel> line_label(const chart::HandleModel& layout,
                                     const chart::OverlayModel& overlay, chart::PixelPoint at) {
  const chart::ChartData& data = layout.chart.data;
  std::optional<HoverLabel> best;
  // Starts at the reach and shrinks with each nearer point, so this one variable serves as both
  // the limit and the best distance so far.
  double best_distance = line_point_reach;
  for (std::size_t s = 0; s < layout.drawn.lines.size(); ++s) {
    const chart::GeometryLine& line = layout.drawn.lines[s];
    for (std::size_t j = 0; j < line.points.size(); ++j) {
      const auto [px, py] =
          chart::plot_position(layout.frame, line.points[j].first, line.points[j].second);
      // The distance is measured in overlay pixels, so the reach feels the same at every zoom,
      // while the label keeps the slide coordinates px and py.
      const chart::PixelPoint p = overlay.view.map(px, py);
      const double d = std::hypot(double(p.x) - at.x, double(p.y) - at.y);
      // A point exactly at the reach still counts as the first find, but a later point at an equal
      // distance does not replace an earlier one.
      if (d > best_distance || (best && d == best_distance)) continue;
      best_distance = d;
      const chart::Style& style = layout.chart.style;
      best =
          HoverLabel{category_name(data, j),
                     series_name(data, s),
                     chart::format_number(line.points[j].second, style.decimals, style.magnitude),
                     px,
                     py,
                     line.color};
    }
  }
  return best;
}

// The label text and value of a chart part the hit test found; none for the whole chart, the
// plot area and nothing.
std::optional<std::pair<std::string, std::string>> part_texts(const chart::HandleModel& layout,
                                                              const chart::HitTarget& target) {
  const chart::ChartData& data = layout.chart.data;
  const chart::Style& style = layout.chart.style;
  const bool waterfall = waterfall_chart(layout);
  // With a single data series a waterfall shows "Value" instead of the series name, the same
  // wording bar_label uses.
  const auto shown_series = [&](std::uint64_t s) {
    return waterfall && data.series.size() < 2 ? std::string("Value") : series_name(data, s);
  };
  using T = chart::HitTarget;
  return std::visit(
      [&](const auto& t) -> std::optional<std::pair<std::string, std::string>> {
        using K = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<K, T::Series>) {
          return std::pair{shown_series(t.series),
                           std::to_string(data.categories.size()) + " values"};
        } else if constexpr (std::is_same_v<K, T::Point>) {
          // A waterfall point shows its signed step; other kinds use the number format of the
          // series' own value labels rather than the plain format_number.
          std::string value =
              waterfall ? waterfall_value(layout, t.series, t.category)
                        : chart::format_value_label(style,
                                                    chart::label_number_format(
                                                        style, chart::SignsScope::series(t.series)),
                                                    value_of(data, t.series, t.category));
          return std::pair{
              shown_series(t.series) + name_separator + category_name(data, t.category),
              std::move(value)};
        } else if constexpr (std::is_same_v<K, T::Category>) {
          std::string value;
          // A total appears only where the series are stacked and there are at least two;
          // otherwise the category is named with an empty value. Gaps add 0: values 3, none and 4
          // give a total of 7.
          if (chart::family_of(layout.chart.kind).stacked() && data.series.size() >= 2) {
            double sum = 0;
            for (std::uint64_t s = 0; s < data.series.size(); ++s)
              sum += value_of(data, s, t.category);
            value = "Total " +
                    chart::format_value_label(
                        style, chart::label_number_format(style, chart::SignsScope::whole_chart()),
                        sum);
          }
          return std::pair{category_name(data, t.category), std::move(value)};
        } else if constexpr (std::is_same_v<K, T::Label>) {
          std::string text;
          // The search does not stop at a match, so if several labels share the series and point,
          // the last one's text is used.
          for (const chart::LabelHandle& l : layout.labels)
            if (l.series == t.series && l.point == t.category) text = l.text;
          return std::pair{std::string("Label"), std::move(text)};
        } else if constexpr (std::is_same_v<K, T::Axis>) {
          return std::pair{
              std::string(t.axis == chart::AxisKind::value ? "Value axis" : "Category axis"),
              std::string()};
        } else if constexpr (std::is_same_v<K, T::Legend>) {
          return std::pair{std::string("Legend"), std::string()};
        } else if constexpr (std::is_same_v<K, T::Annotation>) {
          if (t.index >= style.annotations.size()) return std::pair{std::string(), std::string()};
          return std::pair{chart::annotation_label(style.annotations[t.index], data),
                           std::string()};
        } else if constexpr (std::is_same_v<K, T::Break>) {
          std::string value;
          if (const auto& cut = layout.frame.value_break)
            value = chart::format_number(cut->from, style.decimals, style.magnitude) + "\u2013" +
                    chart::format_number(cut->to, style.decimals, style.magnitude);
          return std::pair{std::string("Break"), std::move(value)};
        } else if constexpr (std::is_same_v<K, T::Gap>) {
          // The gap lies between category `after` and the next one, so after = 2 joins the names
          // at indexes 2 and 3 with a dash; an index past the end adds an empty name.
          return std::pair{std::string("Break"), category_name(data, t.after) + "\u2013" +
                                                     category_name(data, t.after + 1)};
        } else {
          return std::nullopt;
        }
      },
      target.target);
}

std::optional<HoverLabel> part_label(const chart::HandleModel& layout,
                                     const chart::OverlayModel& overlay, double x, double y) {
  if (!overlay.geometry) return std::nullopt;
  // Four overlay pixels expressed in slide units: at scale 2 the tolerance is 2. The floor of 0.01
  // prevents a division by zero and limits the tolerance to 400.
  const double tolerance = 4 / std::max(std::abs(overlay.view.scale_x), 0.01);
  const std::optional<chart::HitTarget> hit = chart::hit_test(*overlay.geometry, x, y, tolerance);
  if (!hit) return std::nullopt;
  const auto texts = part_texts(layout, *hit);
  if (!texts) return std::nullopt;
  HoverLabel label;
  // Only the Point texts are joined with the separator by part_texts, as series and then category.
  // They are taken apart here so the series becomes the name and the category the context.
  const std::size_t cut = texts->first.find(name_separator);
  if (cut == std::string::npos) {
    label.name = texts->first;
  } else {
    label.name = texts->first.substr(0, cut);
    // The length is counted in bytes, as find counts them, because the dot in the separator takes
    // more than one byte in UTF-8.
    label.context = texts->first.substr(cut + std::string_view(name_separator).size());
  }
  label.value = texts->second;
  // Only a series or a point has a colour of its own to show; for other parts the swatch keeps its
  // default.
  if (const auto* s = std::get_if<chart::HitTarget::Series>(&hit->target))
    label.swatch = series_color(layout, s->series);
  else if (const auto* p = std::get_if<chart::HitTarget::Point>(&hit->target))
    label.swatch = series_color(layout, p->series);
  // A part has no anchor point of its own here, so the label is placed at the pointer's slide
  // position.
  label.x = x;
  label.y = y;
  return label;
}

std::optional<HoverLabel> label_at(const chart::OverlayModel& overlay, chart::PixelPoint at) {
  if (!overlay.layout) return std::nullopt;
  const chart::HandleModel& layout = *overlay.layout;
  // A zero scale is treated as 1 so that the divisions below stay finite.
  const double sx = overlay.view.scale_x != 0 ? overlay.view.scale_x : 1;
  const double sy = overlay.view.scale_y != 0 ? overlay.view.scale_y : 1;
  // Undoes the view's mapping from slide to overlay: with origin 10 and scale 2, pixel 50 is slide
  // position 20.
  const double x = (at.x - overlay.view.origin_x) / sx;
  const double y = (at.y - overlay.view.origin_y) / sy;
  // Slices are found as a press finds them: the family's own bars, areas and lines are not
  // what a pie or doughnut draws.
  const chart::ChartKind kind = layout.chart.kind;
  if (kind != chart::ChartKind::pie && kind != chart::ChartKind::doughnut) {
    // The first function that finds something wins, so a line point drawn over a bar gives way to
    // the bar. line_label takes the raw overlay point because it measures in pixels, while the
    // others take slide coordinates.
    if (auto label = bar_label(layout, x, y)) return label;
    if (auto label = area_label(layout, x, y)) return label;
    if (auto label = line_label(layout, overlay, at)) return label;
  }
  return part_label(layout, overlay, x, y);
}

// A press, drag, slot preview or open edit counts as work; while one lasts, chart_hover_label
// gives neither a notice nor a new label.
bool overlay_at_work(const chart::OverlayModel& overlay) {
  return overlay.pressed || overlay.frame_drag || overlay.preview_slot || overlay.edit ||
         overlay.press != chart::ChartPress::none;
}

}  // namespace

// Every move starts a new rest: both delays count again from `now`, the notice may be given once
// more and the old label is dropped. `now` must come from the same clock, in seconds, as the one
// passed to chart_hover_label.
void note_pointer_move(ChartHoverState& hover, chart::PixelPoint at, double now) {
  hover.rest_since = now;
  hover.rest_point = at;
  hover.rest_notified = false;
  hover.hover_label.reset();
}

// Meant to be called repeatedly as time passes, since nothing here waits. The returned frame
// reports only what changed in this call, while the label itself stays in `hover`. If the first
// call of a rest comes after 0.35 seconds, it can report the notice and the label together.
HoverFrame chart_hover_label(ChartHoverState& hover, const chart::OverlayModel& overlay,
                             double now) {
  HoverFrame frame;
  if (!hover.shown) return frame;
  const bool idle = !hover.busy && !overlay_at_work(overlay);
  const bool resting = idle && hover.rest_since.has_value();
  if (!hover.rest_notified && hover.notices_on && resting &&
      now - *hover.rest_since >= notice_rest - clock_slack) {
    // Set before the frame is returned, so one rest gives one notice however often the function is
    // called.
    hover.rest_notified = true;
    frame.rested = true;
  }
  // A grip under the pointer names itself through its own marker.
  const bool over_grip = overlay.hover_handle.has_value();
  // An existing label ends the call here, so the hit tests do not run again while it is shown.
  // Testing !resting before the subtraction also matters, since rest_since may be empty.
  if (hover.hover_label || over_grip || !resting ||
      now - *hover.rest_since < label_rest - clock_slack)
    return frame;
  // The label is looked up at the point where the rest began, as stored by note_pointer_move.
  hover.hover_label = label_at(overlay, hover.rest_point);
  if (hover.hover_label) {
    // Keeps the rest counted as already long enough, so if the label is cleared without a move,
    // the next idle call can build it again at once.
    hover.rest_since = now - label_rest;
    frame.label_changed = true;
  } else {
    // Nothing was found at this point, so the rest ends; without this, every later call would
    // repeat the whole search until the pointer moved.
    hover.rest_since.reset();
  }
  return frame;
}

chart::HoverTip hover_tip_of(const HoverLabel& label) {
  // The values are given by position, so their order must follow the members of HoverTip.
  return {label.x, label.y, label.context, label.name, label.value, label.swatch, true};
}

std::pair<std::string, std::string> point_value_text(const chart::HandleModel& layout,
                                                     std::uint64_t series, std::uint64_t point,
                                                     double share) {
  const chart::ChartData& data = layout.chart.data;
  const chart::Style& style = layout.chart.style;
  std::string text =
      chart::format_number(value_of(data, series, point), style.decimals, style.magnitude);
  // Percent kinds show the number and then the share without decimals: a value of 12 with a share
  // of 0.25 ends in "25%". For other kinds the share is ignored.
  if (chart::family_of(layout.chart.kind).percent())
    text += name_separator + chart::format_number(share * 100, 0, chart::Magnitude::one) + "%";
  return {series_name(data, series), std::move(text)};
}

std::optional<chart::HitTarget> bar_under_point(const chart::HandleModel& layout, double x,
                                                double y) {
  // Uses the same search as bar_label, so the target and the hover label agree on which bar is
  // under a point.
  const auto held = bar_holding(layout, x, y);
  if (!held) return std::nullopt;
  return chart::HitTarget{chart::HitTarget::Point{held->second->series, held->first}};
}

std::string category_range_suffix(const chart::ChartData& data, std::uint64_t first,
                                  std::uint64_t last) {
  // A single category needs no range to tell it apart, and a waterfall gets none either, so both
  // give an empty suffix.
  if (data.categories.size() <= 1 || data.kind == chart::ChartKind::waterfall) return {};
  // One category is named alone, as in " (Q1)", and a range gives both ends, as in " (Q1–Q3)". The
  // leading space lets a caller append the result directly to a name.
  if (first == last) return " (" + category_name(data, first) + ")";
  return " (" + category_name(data, first) + "\u2013" + category_name(data, last) + ")";
}

}  // namespace pane_ui
