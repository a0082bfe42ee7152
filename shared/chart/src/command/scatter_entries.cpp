// The scatter and bubble entries: partitions, the size legend, the point labels, bubble sizing,
// the trendline's reach and adding several annotations at once.
#include "chart/scatter_entries.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "chart/axis.h"
#include "chart/data.h"
#include "chart/family.h"
#include "chart/layout.h"
#include "entry_support.h"

namespace chart {

namespace {

using entry_detail::choice_item;
using entry_detail::edit_action;
using entry_detail::target_as;

// The test goes through the chart's family rather than its kind, so the entries that rely on it
// follow whatever family_of assigns.
bool scatter_kind_chart(const StyledChart& chart) {
  return family_of(chart.data.kind).family() == FamilyKind::scatter;
}

bool chart_plot_series_or_point(const MenuTarget& target) {
  return entry_detail::chart_or_plot(target) ||
         entry_detail::series_or_point_of(target).has_value();
}

bool holds_size_legend(const Style& style) {
  return std::any_of(style.annotations.begin(), style.annotations.end(), [](const auto& a) {
    return std::holds_alternative<Annotation::SizeLegend>(a.kind);
  });
}

// A centre coordinate held to the nice step of a twentieth of its range.
double rounded_centre(double centre, double low, double high) {
  // The step comes from the axis range, not from the centre: for 0 to 100 it is nice_step(5) = 5,
  // so a centre of 47.3 becomes round(9.46) * 5 = 45.
  const double step = nice_step((high - low) / 20);
  const double snapped = std::round(centre / step) * step;
  // k is the decimal place of the step's first digit, and one more place is kept for steps such as
  // 0.25. There k is 1 and scale is 100, so 0.75 survives while binary noise further right is
  // rounded off.
  const double k = std::max(0.0, -std::floor(std::log10(step)));
  const double scale = std::pow(10.0, k + 1);
  return std::round(snapped * scale) / scale;
}

// Builds the choices for one label slot, where slot 0 is the first label and slot 1 the second.
// Each choice carries a full copy of the scatter settings with just this slot changed, so picking
// it leaves the other slot and the remaining settings as they were.
std::vector<ChartMenuItem> label_slot_items(const StyledChart& chart, std::size_t slot) {
  const Scatter& settings = chart.style.scatter;
  auto action = [&](std::optional<LabelColumn> content) {
    Scatter changed = settings;
    changed.labels[slot] = content;
    return edit_action(ChartCommand::Scatter{std::move(changed)});
  };
  std::vector<ChartMenuItem> items;
  items.push_back(choice_item("None", action(std::nullopt), !settings.labels[slot].has_value()));
  const bool bubble = chart.data.kind == ChartKind::bubble;
  for (const LabelColumn content : {LabelColumn::label, LabelColumn::second, LabelColumn::x,
                                    LabelColumn::y, LabelColumn::size}) {
    // The size column is offered for bubble charts alone; other kinds get the four remaining
    // columns after "None".
    if (content == LabelColumn::size && !bubble) continue;
    items.push_back(choice_item(std::string(label_content_name(content)), action(content),
                                settings.labels[slot] == content));
  }
  return items;
}

}  // namespace

// Rounds d up to 1, 2, 2.5, 5 or 10 times a power of ten: 3 gives 5, 0.03 gives 0.05 and 7 gives
// 10. Zero, negative, infinite and NaN input gives 1, so callers can divide by the result.
double nice_step(double d) {
  if (!(d > 0) || !std::isfinite(d)) return 1;
  const double p = std::pow(10.0, std::floor(std::log10(d)));
  // The target is a hair below d, so a d that floating-point noise has pushed just above a nice
  // number still gets that number and not the next one up.
  const double t = d * 0.999999999;
  if (p >= t) return p;
  for (const double m : {2.0, 2.5, 5.0}) {
    if (m * p >= t) return m * p;
  }
  return 10 * p;
}

bool partition_applies(const MenuTarget& target, const StyledChart& chart) {
  return entry_detail::chart_or_plot(target) && scatter_kind_chart(chart);
}

// Offers a horizontal line, a vertical line, or both, through the mean of the points. The lines
// run from one end of the axis range to the other, so the ranges have to be settled before the
// annotations are built.
std::vector<ChartMenuItem> partition_items(const MenuTarget&, const StyledChart& chart) {
  const auto points = scatter_points(chart.data);
  double x_sum = 0;
  double y_sum = 0;
  double x_low = 0;
  double x_high = 0;
  std::size_t count = 0;
  for (const ScatterPoint& p : points) {
    // A point counts only when both coordinates are present and finite; a half-filled row would
    // otherwise shift one mean and not the other.
    if (!p.x || !p.y || !std::isfinite(*p.x) || !std::isfinite(*p.y)) continue;
    // A count of zero marks the first usable point, which sets both bounds. The count must
    // therefore be raised after these two lines, or the initial 0 would leak into the range.
    x_low = count == 0 ? *p.x : std::min(x_low, *p.x);
    x_high = count == 0 ? *p.x : std::max(x_high, *p.x);
    x_sum += *p.x;
    y_sum += *p.y;
    ++count;
  }
  ValueRange x_range;
  // A range set in the style wins over the data. Without one, the range is made from the points'
  // extent, or from 0 to 1 when no point is usable.
  if (chart.style.scatter.x_axis) {
    x_range = ValueRange{(*chart.style.scatter.x_axis)[0], (*chart.style.scatter.x_axis)[1],
                         std::nullopt};
  } else {
    x_range = count == 0 ? nice_value_range(0, 1) : nice_value_range(x_low, x_high);
  }
  std::optional<ValueRange> fixed;
  if (chart.style.axis) {
    fixed = ValueRange{(*chart.style.axis)[0], (*chart.style.axis)[1], std::nullopt};
  }
  const ValueRange y_range =
      plot_value_scale(chart.data, chart.style.axes.second, fixed).value_or(ValueRange{0, 1, {}});
  const double f = x_range.min;
  const double g = x_range.max;
  const double m = y_range.min;
  const double o = y_range.max;
  // With no usable point there is no mean, so the middle of the axis range is used and the
  // division by zero is avoided.
  double x_centre = count == 0 ? (f + g) / 2 : x_sum / static_cast<double>(count);
  double y_centre = count == 0 ? (m + o) / 2 : y_sum / static_cast<double>(count);
  x_centre = rounded_centre(x_centre, f, g);
  y_centre = rounded_centre(y_centre, m, o);
  const Annotation across{Annotation::Partition{{f, y_centre}, {g, y_centre}, Shade::none}};
  const Annotation up{Annotation::Partition{{x_centre, m}, {x_centre, o}, Shade::none}};
  const std::vector<Annotation> both = {across, up};
  return {
      choice_item("Line across", add_annotations_command(std::span(&across, 1), chart.style)),
      choice_item("Line up", add_annotations_command(std::span(&up, 1), chart.style)),
      choice_item("Quadrants", add_annotations_command(both, chart.style)),
  };
}

bool bubble_entry_applies(const MenuTarget& target, const StyledChart& chart) {
  return chart_plot_series_or_point(target) && chart.data.kind == ChartKind::bubble;
}

EntryState size_legend_state(const MenuTarget&, const StyledChart& chart) {
  EntryState state;
  state.pressed = holds_size_legend(chart.style);
  state.label = state.pressed ? "Remove the size legend" : "Add a size legend";
  return state;
}

EntryState diameter_state(const MenuTarget&, const StyledChart& chart) {
  EntryState state;
  state.pressed = chart.style.scatter.diameter;
  state.label = state.pressed ? "Size bubbles by their area" : "Size bubbles by their diameter";
  return state;
}

MenuAction diameter_command(const MenuTarget&, const StyledChart& chart) {
  Scatter settings = chart.style.scatter;
  // The command holds the complete scatter settings, so the toggle is made on a copy of the
  // current ones and the label columns stay as they are.
  settings.diameter = !settings.diameter;
  return edit_action(ChartCommand::Scatter{std::move(settings)});
}

bool label_second_applies(const MenuTarget& target, const StyledChart& chart) {
  return chart_plot_series_or_point(target) && scatter_kind_chart(chart);
}

EntryState label_second_state(const MenuTarget&, const StyledChart& chart) {
  EntryState state;
  state.hint = std::string(label_content_name(chart.style.scatter.labels[1]));
  return state;
}

std::vector<ChartMenuItem> label_first_items(const MenuTarget&, const StyledChart& chart) {
  return label_slot_items(chart, 0);
}

std::vector<ChartMenuItem> label_second_items(const MenuTarget&, const StyledChart& chart) {
  return label_slot_items(chart, 1);
}

bool trendline_applies(const MenuTarget& target, const StyledChart& chart) {
  if (!scatter_kind_chart(chart)) return false;
  if (entry_detail::chart_or_plot(target)) return true;
  const auto series = entry_detail::series_or_point_of(target);
  // A series or point qualifies only if its index lies below source_series(chart); the chart and
  // plot area have passed already without this test.
  return series && *series < source_series(chart);
}

// Turns the annotations into one menu action and skips those the style already holds. If "Line
// across" is already there, "Quadrants" adds just the vertical line; if both are there, the result
// is a default MenuAction.
MenuAction add_annotations_command(std::span<const Annotation> annotations, const Style& style) {
  std::vector<ChartCommand> adds;
  for (const Annotation& annotation : annotations) {
    const auto& held = style.annotations;
    if (std::find(held.begin(), held.end(), annotation) != held.end()) continue;
    adds.push_back(ChartCommand{ChartCommand::Annotate{annotation}});
  }
  if (adds.empty()) return {};
  // One addition is sent as a plain command; two or more are wrapped in Each so that a single menu
  // action carries them together.
  if (adds.size() == 1) return edit_action(std::move(adds.front()));
  return edit_action(ChartCommand::Each{std::move(adds)});
}

}  // namespace chart
