// The axis menus: the value axis's side, tick marks and title, the second value axis of a line
// series, and how often a date axis names its dates.
#include "chart/axis_menus.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "chart/family.h"
#include "chart/layout.h"
#include "chart/text_fields.h"
#include "entry_support.h"

namespace chart {

namespace {

using entry_detail::choice_item;
using entry_detail::edit_action;
using entry_detail::target_as;

// A kind not listed here falls to the default and loses every catalog row that is tested with
// value_axis_entry_applies: the side, the tick marks and the title.
bool side_can_change(ChartKind kind) {
  switch (kind) {
    case ChartKind::clustered:
    case ChartKind::stacked:
    case ChartKind::bar_clustered:
    case ChartKind::bar_stacked:
    case ChartKind::line:
    case ChartKind::waterfall:
    case ChartKind::area:
    case ChartKind::scatter:
    case ChartKind::bubble:
      return true;
    default:
      return false;
  }
}

std::string_view tick_name(TickMarks ticks) {
  switch (ticks) {
    case TickMarks::none:
      return "No tick marks";
    case TickMarks::outside:
      return "Outside";
    case TickMarks::inside:
      return "Inside";
    case TickMarks::cross:
      return "Across";
  }
  return {};
}

std::string_view unit_word(DateUnit unit) {
  switch (unit) {
    case DateUnit::days:
      return "day";
    case DateUnit::weeks:
      return "week";
    case DateUnit::months:
      return "month";
    case DateUnit::years:
      return "year";
  }
  return {};
}

// These steps follow "Each date" in date_every_items. Days and weeks share one list, which starts
// at a week; the lists for months and years start above a single unit of their own.
std::vector<DateStep> intervals_for(DateUnit base) {
  switch (base) {
    case DateUnit::days:
    case DateUnit::weeks:
      return {
          {1, DateUnit::weeks}, {1, DateUnit::months}, {3, DateUnit::months}, {1, DateUnit::years}};
    case DateUnit::months:
      return {{3, DateUnit::months}, {6, DateUnit::months}, {1, DateUnit::years}};
    case DateUnit::years:
      return {{2, DateUnit::years}, {5, DateUnit::years}, {10, DateUnit::years}};
  }
  return {};
}

// The order of the tests matters for the wording: {1, months} is "Each month", {3, months} is
// caught as "Each quarter" before the plural form, and {6, months} becomes "Every 6 months".
std::string interval_text(const DateStep& step) {
  if (step.count == 1) return "Each " + std::string(unit_word(step.unit));
  if (step.count == 3 && step.unit == DateUnit::months) return "Each quarter";
  return "Every " + std::to_string(step.count) + " " + std::string(unit_word(step.unit)) + "s";
}

bool listed_on_second_axis(const StyledChart& chart, std::uint64_t series) {
  const auto& second = chart.style.axes.second;
  return std::find(second.begin(), second.end(), series) != second.end();
}

}  // namespace

// Both a hit on a non-category axis and a visible value axis are needed. The null test comes first
// because the axis is read right after it.
bool value_axis_entry_applies(const MenuTarget& target, const StyledChart& chart) {
  const auto* axis = target_as<HitTarget::Axis>(target);
  return axis != nullptr && axis->axis != AxisKind::category && chart.style.value_axis &&
         side_can_change(chart.data.kind);
}

EntryState axis_right_state(const MenuTarget&, const StyledChart& chart) {
  const bool right = chart.style.axes.right;
  EntryState state;
  // The label names the move still to be made, so it is the opposite of the present side. In a
  // horizontal family the value axis runs along the top or bottom, hence the other pair of words.
  if (family_of(chart.data.kind).horizontal()) {
    state.label = right ? "Move to the bottom" : "Move to the top";
  } else {
    state.label = right ? "Move to the left" : "Move to the right";
  }
  // Without an override, make_menu_row keeps the icon of the catalog row.
  if (right) state.icon = "chart-value-axis";
  return state;
}

MenuAction axis_right_command(const MenuTarget&, const StyledChart& chart) {
  // The command carries the wanted side and not a request to flip, so running it twice leaves the
  // same result as running it once.
  return edit_action(ChartCommand::AxisRight{!chart.style.axes.right});
}

EntryState ticks_state(const MenuTarget&, const StyledChart& chart) {
  EntryState state;
  state.hint = std::string(tick_name(chart.style.axes.ticks));
  return state;
}

std::vector<ChartMenuItem> ticks_items(const MenuTarget&, const StyledChart& chart) {
  std::vector<ChartMenuItem> items;
  for (const TickMarks ticks :
       {TickMarks::none, TickMarks::outside, TickMarks::inside, TickMarks::cross}) {
    items.push_back(choice_item(std::string(tick_name(ticks)),
                                edit_action(ChartCommand::Ticks{ticks}),
                                ticks == chart.style.axes.ticks));
  }
  return items;
}

std::vector<ChartMenuItem> axis_title_items(const MenuTarget& target, const StyledChart& chart) {
  const auto* axis = target_as<HitTarget::Axis>(target);
  // The fallback to the value axis only keeps the function defined for a target that is no axis;
  // the row's own test does not let one through.
  const AxisKind kind = axis != nullptr ? axis->axis : AxisKind::value;
  const std::string& title = chart.style.axes.title;
  ChartMenuItem titled = choice_item("Title", MenuAction{});
  // The entry has an empty action because the title is changed through its edit field, which
  // starts with the present text.
  titled.field = make_edit_field(EditTarget{EditTarget::AxisTitle{kind}}, title);
  titled.value = title;
  // A disabled item never runs anything.
  ChartMenuItem untitled = choice_item(
      "No title", title.empty() ? MenuAction{} : edit_action(ChartCommand::AxisTitle{""}), false,
      !title.empty());
  untitled.flag3 = true;
  return {std::move(titled), std::move(untitled)};
}

// The series are counted with source_series, so ones that are not drawn separately can count too.
// A chart with a cut axis is refused.
bool second_axis_applies(const MenuTarget& target, const StyledChart& chart) {
  return entry_detail::series_or_point_of(target).has_value() &&
         chart.data.kind == ChartKind::line && source_series(chart) >= 2 &&
         !chart.style.axes.cut.has_value();
}

EntryState second_axis_state(const MenuTarget& target, const StyledChart& chart) {
  // The second axis stands opposite the first: with the first on the right, a series is sent to
  // the left, and one already listed is sent back to the right.
  const bool far = chart.style.axes.right;
  const auto series = entry_detail::series_or_point_of(target);
  EntryState state;
  // A listed series returns before the limit below is tested, so the way back to the first axis is
  // not blocked by it.
  if (series && listed_on_second_axis(chart, *series)) {
    state.label = std::string("Set to ") + (far ? "right" : "left") + " axis";
    return state;
  }
  state.label = std::string("Set to ") + (far ? "left" : "right") + " axis";
  // One series has to remain on the first axis. With three series and one already moved, 1 + 1 < 3
  // allows another; with two moved, 2 + 1 < 3 fails.
  state.enabled = chart.style.axes.second.size() + 1 < source_series(chart);
  if (!state.enabled) state.text3 = "One series stays on the first axis";
  return state;
}

std::vector<ChartMenuItem> date_every_items(const MenuTarget&, const StyledChart& chart) {
  const DateAxis& date = chart.style.axes.date;
  const auto facts = detect_date_axis(chart.data, date.off);
  if (!facts) return {};
  // The whole date setting is replaced by the command, so the off flag and the format are copied
  // along; otherwise choosing an interval would reset them.
  auto action = [&date](std::optional<DateStep> every) {
    return edit_action(ChartCommand::DateAxis{DateAxis{date.off, date.format, every}});
  };
  std::vector<ChartMenuItem> items;
  items.push_back(choice_item("Each date", action(std::nullopt), !date.every.has_value()));
  for (const DateStep& step : intervals_for(facts->unit)) {
    // An empty optional equals no step, so while no interval is set only "Each date" is marked.
    items.push_back(choice_item(interval_text(step), action(step), date.every == step));
  }
  return items;
}

}  // namespace chart
