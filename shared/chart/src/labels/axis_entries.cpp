// The axis entries of the chart menu and the proposal of a value-axis break.
#include <algorithm>
#include <array>
#include <cmath>

#include "chart/axis.h"
#include "chart/axis_menu.h"
#include "chart/family.h"
#include "chart/values.h"
#include "menu_support.h"

namespace chart {

// The entry operations the action catalog calls (chart/src/command/entry_ops.h).
inline namespace axis_entry_ops {

using menu_detail::edit;
using menu_detail::hit;

// Decides when the axis entries of the chart menu appear, whether they are enabled or pressed, and
// which edit they send. Breaks in the value axis rest on value_break_proposal and breaks between
// categories on proposed_gap; the state and the command of an entry ask the same helper, so for
// one context the entry is enabled exactly when there is something to send. Commands change
// nothing themselves: they return an edit, or an empty action when there is nothing to do.
bool gridlines(const AxisMenuContext& c) {
  return std::holds_alternative<Element::Gridlines>(c.target);
}

bool value_axis(const AxisMenuContext& c) {
  const auto* axis = hit<HitTarget::Axis>(c);
  return axis != nullptr && axis->axis == AxisKind::value;
}
bool category_axis(const AxisMenuContext& c) {
  const auto* axis = hit<HitTarget::Axis>(c);
  return axis != nullptr && axis->axis == AxisKind::category;
}

std::optional<std::uint64_t> target_series(const AxisMenuContext& c) {
  if (const auto* s = hit<HitTarget::Series>(c)) return s->series;
  if (const auto* p = hit<HitTarget::Point>(c)) return p->series;
  return std::nullopt;
}

// Counts the series after the style's other setting is applied, which need not be the number in
// the data.
std::size_t plotted_series(const AxisMenuContext& c) {
  return apply_other_setting(c.data, c.style.other).series.size();
}

MenuAction second_axis_command(const AxisMenuContext& c) {
  const auto s = target_series(c);
  if (!s) return {};
  const auto& second = c.style.axes.second;
  if (std::find(second.begin(), second.end(), *s) != second.end()) {
    return edit(ChartCommand::SecondAxis{*s, false});
  }
  // At least one series has to stay on the first axis: of three plotted series a second may still
  // move over (1 + 1 < 3), but not the third (2 + 1 < 3 fails).
  if (second.size() + 1 < plotted_series(c)) return edit(ChartCommand::SecondAxis{*s, true});
  return {};
}

bool add_break_visible(const AxisMenuContext& c) {
  const bool target = hit<HitTarget::Chart>(c) != nullptr || gridlines(c) ||
                      hit<HitTarget::Series>(c) != nullptr || hit<HitTarget::Point>(c) != nullptr ||
                      value_axis(c);
  if (!target || !c.axes_shown) return false;
  const std::uint8_t layout = family_of(c.data.kind).value_layout();
  if (layout != 0 && layout != 1 && layout != 6) return false;
  // The chart takes one break at a time, and none while series sit on a second axis.
  if (c.style.axes.cut || !c.style.axes.second.empty()) return false;
  if (c.style.other) {
    const std::uint64_t count = *c.style.other;
    // With five series, a setting of 0 or of 5 and more is ignored here, while 3 rules out a break
    // for layout 1.
    const bool changes_nothing = count == 0 || count >= c.data.series.size();
    if (!changes_nothing && (layout == 1 || layout == 2)) return false;
  }
  return true;
}

EntryState add_break_state(const AxisMenuContext& c) {
  EntryState state;
  if (!value_break_proposal(c.data, c.style, c.pointer_value)) {
    state.enabled = false;
    state.text3 = "No room for a break here";
  }
  return state;
}

MenuAction add_break_command(const AxisMenuContext& c) {
  if (auto proposal = value_break_proposal(c.data, c.style, c.pointer_value)) {
    return edit(ChartCommand::Break{*proposal});
  }
  return {};
}

bool remove_break_visible(const AxisMenuContext& c) {
  return c.style.axes.cut.has_value() && (hit<HitTarget::Chart>(c) != nullptr ||
                                          hit<HitTarget::Break>(c) != nullptr || value_axis(c));
}

MenuAction remove_break_command(const AxisMenuContext&) {
  // The break command without a value clears the current break.
  return edit(ChartCommand::Break{std::nullopt});
}

bool on_categories(const AxisMenuContext& c) {
  return c.axes_shown && (hit<HitTarget::Category>(c) != nullptr || category_axis(c));
}

EntryState upright_state(const AxisMenuContext& c) {
  EntryState state;
  state.pressed = c.style.axes.upright;
  state.text3 = "The category names read upward; level, they wrap to their column.";
  return state;
}

MenuAction upright_command(const AxisMenuContext& c) {
  return edit(ChartCommand::Upright{!c.style.axes.upright});
}

bool add_gap_visible(const AxisMenuContext& c) {
  return on_categories(c) && c.data.categories.size() >= 2;
}

// The gap the entry proposes: under the pointer, else the middle one.
std::uint64_t proposed_gap(const AxisMenuContext& c) {
  const auto n = static_cast<std::int64_t>(c.data.categories.size());
  if (n < 2) return 0;
  if (c.pointer_category && std::isfinite(*c.pointer_category)) {
    // Gap k lies between categories k and k + 1, so the last is n - 2. With four categories a
    // pointer at 3.4 gives round(1.9) = 2, and anything further right is held at 2.
    const double k = std::round(*c.pointer_category - 1.5);
    return static_cast<std::uint64_t>(std::clamp(k, 0.0, static_cast<double>(n - 2)));
  }
  // The lower middle when there is no single middle gap: five categories have gaps 0 to 3 and give
  // 1.
  return static_cast<std::uint64_t>((n - 2) / 2);
}

bool gap_taken(const AxisMenuContext& c, std::uint64_t k) {
  const auto& gaps = c.style.axes.gaps;
  return std::find(gaps.begin(), gaps.end(), k) != gaps.end();
}

EntryState add_gap_state(const AxisMenuContext& c) {
  EntryState state;
  if (c.data.categories.size() < 2 || gap_taken(c, proposed_gap(c))) {
    state.enabled = false;
    state.text3 = "This gap has a break";
  }
  return state;
}

MenuAction add_gap_command(const AxisMenuContext& c) {
  if (c.data.categories.size() < 2) return {};
  const std::uint64_t k = proposed_gap(c);
  // Repeats the test of add_gap_state, so a gap that already has a break is not sent again.
  if (gap_taken(c, k)) return {};
  return edit(ChartCommand::CategoryBreak{k, true});
}

bool remove_gap_visible(const AxisMenuContext& c) {
  return hit<HitTarget::Gap>(c) != nullptr;
}

// Rounds to three significant digits: 1234 becomes 1230 and 0.04567 becomes 0.0457. Zero and
// non-finite values are returned early because they have no usable logarithm.
double three_digits(double x) {
  if (x == 0 || !std::isfinite(x)) return x;
  const double e = 2 - std::floor(std::log10(std::abs(x)));
  const double p = std::pow(10.0, e);
  return std::round(x * p) / p;
}

}  // namespace axis_entry_ops

// Looks for an empty stretch between the heights at which bars end, trims it so that some axis
// remains on both sides, and proposes it only if enough is saved. With a pointer value the stretch
// under it is taken, otherwise the widest.
std::optional<Break> value_break_proposal(const ChartData& data, const Style& style,
                                          std::optional<double> pointer_value) {
  // The axis range.
  double lo = 0;
  double hi = 1;
  if (style.axis) {
    lo = (*style.axis)[0];
    hi = (*style.axis)[1];
  } else if (const auto range = auto_value_axis(data, style)) {
    lo = range->min;
    hi = range->max;
  } else {
    const auto [small, large] = value_extent(data);
    const ValueRange nice = nice_value_range(std::min(small, 0.0), std::max(large, 0.0));
    lo = nice.min;
    hi = nice.max;
  }

  // The levels, sorted, near neighbours merged.
  const bool stacked = family_of(data.kind).stacked();
  // Zero counts as a level, so the stretch between the baseline and the lowest bar can be chosen
  // too.
  std::vector<double> levels{0.0};
  for (std::size_t c = 0; c < data.categories.size(); ++c) {
    double sum = 0;
    for (std::size_t s = 0; s < data.series.size(); ++s) {
      const auto v = series_value(data, s, c);
      if (!v || std::isnan(*v)) continue;
      if (stacked) {
        if (*v > 0) {
          // In a stack the levels are the running sums of the positive values: 20 and 30 give 20
          // and 50.
          sum += *v;
          levels.push_back(sum);
        }
      } else if (*v >= 0) {
        levels.push_back(*v);
      }
    }
  }
  std::stable_sort(levels.begin(), levels.end());
  std::vector<double> kept;
  for (double level : levels) {
    // The tolerance is relative above 1 and absolute below, so sums that differ just by rounding
    // do not leave a sliver between them.
    if (!kept.empty() && std::abs(level - kept.back()) <= std::max(std::abs(level), 1.0) * 1e-9)
      continue;
    kept.push_back(level);
  }

  // The gap.
  std::optional<std::pair<double, double>> chosen;
  for (std::size_t i = 0; i + 1 < kept.size(); ++i) {
    const double h = kept[i];
    const double l = kept[i + 1];
    if (!(lo <= h && l <= hi)) continue;
    if (pointer_value) {
      if (h <= *pointer_value && *pointer_value <= l) {
        chosen = std::pair{h, l};
        // On a level shared by two stretches the lower one is taken, as it comes first.
        break;
      }
    } else if (!chosen || l - h >= chosen->second - chosen->first) {
      // Equal widths go to the higher stretch: levels 0, 10, 20 give 10 to 20.
      chosen = std::pair{h, l};
    }
  }
  if (!chosen) return std::nullopt;
  const auto [h, l] = *chosen;

  const double g = stacked ? 0.05 : 0.1;
  // Between 20 and 120, a chart without stacks keeps a tenth at each end and breaks from 30 to
  // 110; a stack starts at 25.
  double from = h + g * (l - h);
  double to = l - 0.1 * (l - h);
  if (stacked) {
    // Solved for the upper end: the space left above the break must be at least the space left
    // below it plus 0.1 / 0.94 of the range that stays visible. Both sides depend on the upper
    // end, hence the division.
    to = std::min(to,
                  ((hi - lo + from) * -0.10638297872340427 + l - (from - h)) / 0.8936170212765957);
  }
  from = three_digits(from);
  to = three_digits(to);
  const double w = to - from;
  const double r = (hi - lo) - w;
  // Tested after rounding, which can close a narrow break. On an axis of 200 a break from 30 to
  // 110 removes w = 80 and keeps r = 120; 120 * 0.06 / 0.94 is about 7.7, less than 40, so it is
  // accepted.
  if (w > 0 && r > 0 && r * 0.06 / 0.94 < w / 2) return Break{from, to, 0.06};
  return std::nullopt;
}

}  // namespace chart
