// The option entries: values, totals, legend, label number format, typed texts and their
// restoring, the value axis, and the number settings.
#include "chart/option_entries.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

#include "chart/annotate.h"
#include "chart/choice_menus.h"
#include "chart/family.h"
#include "chart/label_menu.h"
#include "chart/numbers.h"
#include "chart/text_fields.h"
#include "entry_support.h"

namespace chart {

namespace {

using entry_detail::edit_action;
using entry_detail::target_as;

constexpr std::string_view values_first = "Show the values first";

// Gives the position of the first totals annotation, which totals_command passes on to
// RemoveAnnotation. It must be used against the same, unchanged list.
std::optional<std::size_t> first_totals(const Style& style) {
  for (std::size_t i = 0; i < style.annotations.size(); ++i) {
    if (std::holds_alternative<Annotation::Totals>(style.annotations[i].kind)) return i;
  }
  return std::nullopt;
}

bool percent_kind_option(ChartKind kind) {
  return kind == ChartKind::stacked100 || kind == ChartKind::bar_stacked100 ||
         kind == ChartKind::area100;
}

// The index is compared with the list's size before the annotation is read, so a target past the
// end counts as no totals.
bool totals_target(const MenuTarget& target, const StyledChart& chart) {
  const auto* a = target_as<HitTarget::Annotation>(target);
  return a != nullptr && a->index < chart.style.annotations.size() &&
         std::holds_alternative<Annotation::Totals>(chart.style.annotations[a->index].kind);
}

// Points into the style's list and stays valid while that list is unchanged. Null means nothing is
// typed at this place.
const TypedText* typed_for(const Style& style, const TextAt& at) {
  for (const TypedText& typed : style.typed) {
    if (typed.at == at) return &typed;
  }
  return nullptr;
}

// The target's place and its computed text, when that text is not empty.
std::optional<std::pair<TextAt, std::string>> shown_text(const MenuTarget& target,
                                                         const StyledChart& chart) {
  // Two cases end without a result: the target is no text place, or its text is empty. Callers can
  // thus treat a result as a place with something to show.
  const auto at = text_target(target);
  if (!at) return std::nullopt;
  std::string text = computed_target_text(*at, chart);
  if (text.empty()) return std::nullopt;
  return std::pair{*at, std::move(text)};
}

// Shared by the number rows. They work when labels or the value axis are shown, since one of them
// is enough to display numbers; with both off the row is disabled and says what to do first.
EntryState number_setting(bool on, const StyledChart& chart) {
  EntryState state;
  state.pressed = on;
  state.enabled = chart.style.labels || chart.style.value_axis;
  if (!state.enabled) state.text3 = std::string(values_first);
  return state;
}

// Picks the value furthest from zero and keeps its sign: 3, -8 and 5 give -8. Without a usable
// value the result is 0.
double sample_value(const ChartData& data) {
  double largest = 0;
  for (const ChartSeries& series : data.series) {
    for (const std::optional<double>& value : series.values) {
      // Gaps are skipped before they are read, and an infinity is left out because it would beat
      // every finite value. The strict comparison keeps the first of two equal sizes, so 5
      // followed by -5 gives 5.
      if (value && std::isfinite(*value) && std::fabs(*value) > std::fabs(largest)) {
        largest = *value;
      }
    }
  }
  return largest;
}

}  // namespace

MenuAction values_command(const MenuTarget&, const StyledChart& chart) {
  return edit_action(ChartCommand::Labels{!chart.style.labels});
}

// The target, the model and the family are tested first, then the kind decides how many series are
// needed.
bool totals_applies(const MenuTarget& target, const StyledChart& chart) {
  if (target_as<HitTarget::Chart>(target) == nullptr || !chart.has_model) return false;
  const ChartKind kind = chart.data.kind;
  if (!family_of(kind).takes_annotations()) return false;
  const std::size_t series = chart.data.series.size();
  switch (kind) {
    case ChartKind::stacked:
    case ChartKind::bar_stacked:
    case ChartKind::waterfall:
      // With one series a total would repeat that series' own values, so at least two are asked
      // for. The full-percent kinds below pass even with one.
      return series >= 2;
    case ChartKind::stacked100:
    case ChartKind::bar_stacked100:
      return true;
    default:
      return false;
  }
}

// The pressed mark and the caption come from the same lookup that totals_command repeats, so what
// the row says matches what it does.
EntryState totals_state(const MenuTarget&, const StyledChart& chart) {
  EntryState state;
  state.pressed = first_totals(chart.style).has_value();
  state.label = state.pressed ? "Hide the totals" : "Show the totals";
  return state;
}

MenuAction totals_command(const MenuTarget&, const StyledChart& chart) {
  if (const auto index = first_totals(chart.style)) {
    return edit_action(ChartCommand::RemoveAnnotation{*index});
  }
  return edit_action(ChartCommand::Annotate{Annotation{Annotation::Totals{}}});
}

// The chart or the legend itself can be hit. A waterfall is turned away whatever the target.
bool legend_applies(const MenuTarget& target, const StyledChart& chart) {
  const bool on_target = target_as<HitTarget::Chart>(target) != nullptr ||
                         target_as<HitTarget::Legend>(target) != nullptr;
  return on_target && chart.data.kind != ChartKind::waterfall;
}

EntryState legend_state(const MenuTarget&, const StyledChart& chart) {
  EntryState state;
  // Reads the mode in effect for the whole chart, not a style field directly. Both placements
  // press the row; none leaves it unpressed but still gives a hint.
  switch (effective_legend_mode(chart)) {
    case LegendMode::above:
      state.hint = "Legend above";
      state.pressed = true;
      break;
    case LegendMode::beside:
      state.hint = "Names beside";
      state.pressed = true;
      break;
    case LegendMode::none:
      state.hint = "None";
      break;
  }
  return state;
}

bool label_format_applies(const MenuTarget& target, const StyledChart& chart) {
  // Without visible labels there is nothing to format, so this comes before the tests on family
  // and target.
  if (!chart.style.labels) return false;
  if (family_of(chart.data.kind).family_group() == group_scatter) return false;
  return totals_target(target, chart) || entry_detail::labels_series_of(target).has_value();
}

EntryState label_format_state(const MenuTarget& target, const StyledChart& chart) {
  const LabelMenuContext context = entry_detail::label_context(target, chart);
  // Totals go first because an annotation target yields no series; the lookup below would end with
  // an empty state. Totals cover all series, so their scope takes the series count.
  if (totals_target(target, chart)) {
    return number_format_state(context, SignsScope::all_series(chart.data.series.size()));
  }
  const auto series = entry_detail::labels_series_of(target);
  if (!series) return {};
  // A waterfall is formatted as one whole, so the series that was hit is not used. In other kinds
  // a hit on series 1 gives a scope of series 1 alone.
  if (chart.data.kind == ChartKind::waterfall) {
    return number_format_state(context, SignsScope::whole_chart());
  }
  return number_format_state(context, SignsScope::series(*series));
}

// Reads the target alone, without the chart. Whether the place has a text is settled later through
// computed_target_text.
std::optional<TextAt> text_target(const MenuTarget& target) {
  if (const auto* l = target_as<HitTarget::Label>(target)) {
    return TextAt{TextAt::Label{l->series, l->category}};
  }
  if (const auto* a = target_as<HitTarget::Annotation>(target)) {
    return TextAt{TextAt::Annotation{a->index}};
  }
  return std::nullopt;
}

// Builds a Tag holding just the chart's kind and style for target_text to work from. A missing
// text becomes an empty string, which shown_text then takes as nothing to show.
std::string computed_target_text(const TextAt& at, const StyledChart& chart) {
  Tag tag;
  tag.kind = chart.data.kind;
  tag.style = chart.style;
  return target_text(tag, chart.data, at).value_or(std::string());
}

bool label_text_applies(const MenuTarget& target, const StyledChart& chart) {
  // The kind is tested first, so no text is computed for waterfalls and the scatter family.
  if (chart.data.kind == ChartKind::waterfall ||
      family_of(chart.data.kind).family_group() == group_scatter) {
    return false;
  }
  return shown_text(target, chart).has_value();
}

EntryState label_text_state(const MenuTarget& target, const StyledChart& chart) {
  EntryState state;
  if (const auto shown = shown_text(target, chart)) {
    // Pressed means that a typed text now stands at this place. Without a shown text the state
    // keeps its defaults.
    state.pressed = typed_for(chart.style, shown->first) != nullptr;
  }
  return state;
}

std::vector<ChartMenuItem> label_text_items(const MenuTarget& target, const StyledChart& chart) {
  const auto shown = shown_text(target, chart);
  if (!shown) return {};
  const TypedText* typed = typed_for(chart.style, shown->first);
  // The field opens with the typed text if there is one, else with the computed text, so editing
  // starts from what was last entered.
  std::string initial = typed != nullptr ? typed->text : shown->second;
  ChartMenuItem item;
  item.text = "Text";
  // This copy must be taken before the next line moves the string into the field.
  item.value = initial;
  item.field = make_edit_field(EditTarget{EditTarget::TypedText{shown->first}}, std::move(initial));
  return {std::move(item)};
}

// Needs both a text at the place and a typed entry over it. An untouched label therefore has
// nothing to restore.
bool restore_text_applies(const MenuTarget& target, const StyledChart& chart) {
  const auto shown = shown_text(target, chart);
  return shown && typed_for(chart.style, shown->first) != nullptr;
}

EntryState restore_text_state(const MenuTarget& target, const StyledChart& chart) {
  EntryState state;
  state.label = "Restore";
  if (const auto at = text_target(target)) {
    const auto stale = stale_typed_texts(chart.data, chart.style);
    // Stale places are compared with the target's place. A match changes the caption to warn that
    // the value beneath the typed text has changed.
    if (std::find(stale.begin(), stale.end(), *at) != stale.end()) {
      state.label = "Restore (its value changed)";
    }
  }
  return state;
}

MenuAction restore_text_command(const MenuTarget& target, const StyledChart& chart) {
  const auto shown = shown_text(target, chart);
  if (!shown) return {};
  // Sends the place with the other two values empty, which takes the typed text away. It does not
  // look for a typed entry itself; restore_text_applies makes that test.
  return edit_action(ChartCommand::TypeText{shown->first, {}, {}});
}

bool value_axis_applies(const MenuTarget& target, const StyledChart& chart) {
  const bool on_target = target_as<HitTarget::Chart>(target) != nullptr ||
                         target_as<HitTarget::Axis>(target) != nullptr;
  // The family decides too: one without a free value scale gets no row even when the chart or an
  // axis is hit.
  return on_target && family_of(chart.data.kind).free_value_scale();
}

EntryState value_axis_state(const MenuTarget&, const StyledChart& chart) {
  EntryState state;
  state.pressed = chart.style.value_axis;
  state.label = state.pressed ? "Hide the value axis" : "Show the value axis";
  return state;
}

MenuAction value_axis_command(const MenuTarget&, const StyledChart& chart) {
  return edit_action(ChartCommand::ValueAxis{!chart.style.value_axis});
}

EntryState number_state(const MenuTarget&, const StyledChart& chart) {
  // Plain numbers and percent exclude each other, so this is pressed for each magnitude other than
  // percent.
  return number_setting(chart.style.magnitude != Magnitude::percent, chart);
}

MenuAction number_command(const MenuTarget&, const StyledChart& chart) {
  // Outside percent the numbers are already plain, so the action is empty and the chosen magnitude
  // is kept. From percent the chart goes to a magnitude of one.
  if (chart.style.magnitude != Magnitude::percent) return {};
  return edit_action(ChartCommand::Magnitude{Magnitude::one});
}

EntryState separator_state(const MenuTarget&, const StyledChart& chart) {
  return number_setting(chart.style.separator, chart);
}

MenuAction separator_command(const MenuTarget&, const StyledChart& chart) {
  return edit_action(ChartCommand::Separator{!chart.style.separator});
}

bool percent_applies(const MenuTarget& target, const StyledChart& chart) {
  // Kinds whose values are already stacked to a full hundred percent do not get the choice.
  return target_as<HitTarget::Chart>(target) != nullptr && !percent_kind_option(chart.data.kind);
}

EntryState percent_state(const MenuTarget&, const StyledChart& chart) {
  return number_setting(chart.style.magnitude == Magnitude::percent, chart);
}

MenuAction percent_command(const MenuTarget&, const StyledChart& chart) {
  const bool percent = chart.style.magnitude == Magnitude::percent;
  // Leaving percent goes to a magnitude of one. The magnitude in use before percent was turned on
  // is not remembered.
  return edit_action(ChartCommand::Magnitude{percent ? Magnitude::one : Magnitude::percent});
}

bool magnitude_applies(const MenuTarget& target, const StyledChart&) {
  return target_as<HitTarget::Chart>(target) != nullptr ||
         target_as<HitTarget::Label>(target) != nullptr ||
         target_as<HitTarget::Axis>(target) != nullptr;
}

EntryState magnitude_state(const MenuTarget&, const StyledChart& chart) {
  // Passes false because this row is no switch of its own; it still takes the disabled state and
  // its explanation from the shared helper.
  EntryState state = number_setting(false, chart);
  // The hint previews the current decimals and magnitude on the value furthest from zero. For 3,
  // -8 and 5 it formats -8; for a chart without values it formats 0.
  state.hint = format_number(sample_value(chart.data), chart.style.decimals, chart.style.magnitude);
  return state;
}

}  // namespace chart
