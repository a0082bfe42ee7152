// Local forwarders of the catalog's menu-family hooks (chart/src/command/family_entries.h): the
// tests each row's targets call for, and the stock answer where the family's own operation is
// still to come.
#include <algorithm>

#include "chart/annotate.h"
#include "chart/family.h"
#include "chart/plot.h"
#include "entry_ops.h"
#include "family_entries.h"

namespace chart::family_entries {

namespace {

using entries::hit_as;

MenuAction edit_with(ChartCommand::Variant command) {
  return MenuAction{MenuAction::Edit{ChartCommand{std::move(command)}}};
}

bool chart_or_plot(const T& t) {
  return hit_as<HitTarget::Chart>(t) != nullptr || hit_as<HitTarget::Plot>(t) != nullptr;
}

// A label target gives no series here, so rows that test through this helper stay away from value
// labels unless they check for them on their own.
std::optional<std::uint64_t> series_target(const T& t) {
  if (const auto* s = hit_as<HitTarget::Series>(t)) return s->series;
  if (const auto* p = hit_as<HitTarget::Point>(t)) return p->series;
  return std::nullopt;
}

// Compares the family's shape, so several chart kinds can pass. bubble_applies tests the exact
// kind instead, which is narrower.
bool points_family(const S& c) {
  return family_of(c.data.kind).shape() == PlotShape::points;
}

// The index of the first annotation of kind A, or none.
template <typename A>
std::optional<std::uint64_t> annotation_of(const S& c) {
  // The index returned is the position in this list as it stands now, and RemoveAnnotation takes
  // it as is. It must be used before the list changes. With two annotations of the same kind the
  // earlier one is found.
  const auto& list = c.style.annotations;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (std::holds_alternative<A>(list[i].kind)) return i;
  }
  return std::nullopt;
}

// The text a label or annotation target shows, as the typed texts know it.
std::optional<TextAt> text_at(const T& t, const S& c) {
  if (const auto* l = hit_as<HitTarget::Label>(t))
    return TextAt{TextAt::Label{l->series, l->category}};
  // The index is checked before use because a target can name an annotation the style does not
  // hold: with two annotations, index 2 gives no place. The null test has to come first in the
  // condition.
  if (const auto* a = hit_as<HitTarget::Annotation>(t); a && a->index < c.style.annotations.size())
    return TextAt{TextAt::Annotation{a->index}};
  return std::nullopt;
}

// Returns a pointer into the style's own list, valid while that list is left alone. Null covers
// two cases: the target is no text place, or nothing has been typed over it.
const TypedText* typed_over(const T& t, const S& c) {
  const auto at = text_at(t, c);
  if (!at) return nullptr;
  for (const TypedText& typed : c.style.typed) {
    if (typed.at == *at) return &typed;
  }
  return nullptr;
}

}  // namespace

Items fill_items(const T&, const S&) {
  return {};
}
Items label_color_items(const T&, const S&) {
  return {};
}
Items font_color_items(const T&, const S&) {
  return {};
}
Items label_box_color_items(const T&, const S&) {
  return {};
}
Items conditional_color_items(const T&, const S&) {
  return {};
}
Items colors_items(const T&, const S&) {
  return {};
}
Items kind_items(const T&, const S&) {
  return {};
}
Items font_size_items(const T&, const S&) {
  return {};
}
Items centre_title_items(const T&, const S&) {
  return {};
}
EntryState legend_state(const T&, const S&) {
  return {};
}
Items legend_items(const T&, const S&) {
  return {};
}
Items label_content_items(const T&, const S&) {
  return {};
}

// Needs a hit on the chart itself, so a plot hit does not count, unlike in the rows that use
// chart_or_plot. The number of series and the kind are then left to totals_allowed.
bool totals_applies(const T& t, const S& c) {
  return hit_as<HitTarget::Chart>(t) != nullptr && c.has_model &&
         totals_allowed(c.data.series.size(), c.data.kind);
}
EntryState totals_state(const T&, const S& c) {
  EntryState state;
  // Uses the same search as totals_command, so the caption, the pressed mark and the action agree
  // for one state of the style.
  state.pressed = annotation_of<Annotation::Totals>(c).has_value();
  state.label = state.pressed ? "Hide the totals" : "Show the totals";
  return state;
}
MenuAction totals_command(const T&, const S& c) {
  // Acts as a toggle. With totals at index 2 it sends RemoveAnnotation{2}; with none in the list
  // it falls through and adds a new annotation.
  if (const auto index = annotation_of<Annotation::Totals>(c))
    return edit_with(ChartCommand::RemoveAnnotation{*index});
  return edit_with(ChartCommand::Annotate{Annotation{Annotation::Totals{}}});
}

bool label_text_applies(const T& t, const S& c) {
  return text_at(t, c).has_value();
}
Items label_text_items(const T&, const S&) {
  return {};
}

// Keeps the row to places that already have a typed text, which is also what the state and the
// command look up again.
bool restore_text_applies(const T& t, const S& c) {
  return typed_over(t, c) != nullptr;
}
EntryState restore_text_state(const T& t, const S& c) {
  EntryState state;
  const TypedText* typed = typed_over(t, c);
  // Without a typed text there is no place to look for among the stale ones, so the state goes
  // back as it was created.
  if (typed == nullptr) return state;
  const auto stale = stale_typed_texts(c.data, c.style);
  // The stale list holds places, not texts, so the typed entry's place is what is compared. When
  // it is not stale, the label keeps its starting value.
  if (std::find(stale.begin(), stale.end(), typed->at) != stale.end())
    state.label = "Restore (its value changed)";
  return state;
}
MenuAction restore_text_command(const T& t, const S& c) {
  const TypedText* typed = typed_over(t, c);
  // Guards the dereference below: on a target without a typed text the result is an empty action
  // instead of an edit.
  if (typed == nullptr) return {};
  return edit_with(ChartCommand::TypeText{typed->at, {}, {}});
}

EntryState magnitude_state(const T&, const S&) {
  return {};
}

// The axis must be the value axis and must be switched on. Percent and pie families are turned
// away even when such an axis is hit. The null test comes before the pointer is read.
bool value_axis_side_applies(const T& t, const S& c) {
  const auto* axis = hit_as<HitTarget::Axis>(t);
  const auto family = family_of(c.data.kind);
  return axis != nullptr && axis->axis == AxisKind::value && c.style.value_axis &&
         !family.percent() && family.family_group() != group_pie;
}
EntryState axis_right_state(const T&, const S& c) {
  EntryState state;
  const bool far = c.style.axes.right;
  // One flag serves both directions. In a horizontal family the value axis lies along the bottom
  // or top, so a set flag means top and the caption offers the bottom; otherwise a set flag means
  // right and the caption offers the left.
  if (family_of(c.data.kind).horizontal()) {
    state.label = far ? "Move to the bottom" : "Move to the top";
  } else {
    state.label = far ? "Move to the left" : "Move to the right";
  }
  // The icon is replaced just when the axis is on its far side; otherwise it stays as the state
  // starts it.
  if (far) state.icon = "chart-value-axis";
  return state;
}
MenuAction axis_right_command(const T&, const S& c) {
  return edit_with(ChartCommand::AxisRight{!c.style.axes.right});
}
EntryState ticks_state(const T&, const S&) {
  return {};
}
Items ticks_items(const T&, const S&) {
  return {};
}
Items axis_title_items(const T&, const S&) {
  return {};
}

// Asks for a line chart with at least two source series, so that one can move and another stays.
// An axis cut rules the row out.
bool second_axis_applies(const T& t, const S& c) {
  return series_target(t).has_value() && c.data.kind == ChartKind::line && source_series(c) >= 2 &&
         !c.style.axes.cut.has_value();
}
EntryState second_axis_state(const T&, const S&) {
  return {};
}
Items date_every_items(const T&, const S&) {
  return {};
}

// An existing annotation is not itself a place to annotate, so a hit on one hides the row. Other
// targets depend on the model and the family.
bool annotate_applies(const T& t, const S& c) {
  return hit_as<HitTarget::Annotation>(t) == nullptr && c.has_model &&
         family_of(c.data.kind).takes_annotations();
}
EntryState annotate_state(const T&, const S&) {
  return {};
}
MenuAction annotate_command(const T&, const S&) {
  // This is an action of its own kind and carries no ChartCommand, unlike the edits built by
  // edit_with.
  return MenuAction{MenuAction::Annotate{}};
}
Items annotate_items(const T&, const S&) {
  return {};
}

bool arrow_mode_applies(const T& t, const S& c) {
  const auto* a = hit_as<HitTarget::Annotation>(t);
  // Both tests must precede the lookup below, which indexes the list without a check of its own.
  if (a == nullptr || a->index >= c.style.annotations.size()) return false;
  const auto& kind = c.style.annotations[a->index].kind;
  return std::holds_alternative<Annotation::Difference>(kind) ||
         std::holds_alternative<Annotation::LevelDifference>(kind);
}
EntryState arrow_mode_state(const T&, const S&) {
  return {};
}
Items arrow_mode_items(const T&, const S&) {
  return {};
}

bool partition_applies(const T& t, const S& c) {
  return chart_or_plot(t) && points_family(c);
}
Items partition_items(const T&, const S&) {
  return {};
}

bool bubble_applies(const T& t, const S& c) {
  // Accepts chart, plot, series and point hits. The kind must be exactly bubble, so another chart
  // of the points family does not get these rows.
  return (chart_or_plot(t) || series_target(t).has_value()) && c.data.kind == ChartKind::bubble;
}
EntryState size_legend_state(const T&, const S& c) {
  EntryState state;
  state.pressed = annotation_of<Annotation::SizeLegend>(c).has_value();
  state.label = state.pressed ? "Remove the size legend" : "Add a size legend";
  return state;
}
MenuAction size_legend_command(const T&, const S& c) {
  // Same toggle as totals_command: the first size legend is removed by its index, or a new one is
  // added when none is found.
  if (const auto index = annotation_of<Annotation::SizeLegend>(c))
    return edit_with(ChartCommand::RemoveAnnotation{*index});
  return edit_with(ChartCommand::Annotate{Annotation{Annotation::SizeLegend{}}});
}
Items label_first_items(const T&, const S&) {
  return {};
}
bool label_second_applies(const T& t, const S& c) {
  return (chart_or_plot(t) || series_target(t).has_value()) && points_family(c);
}
EntryState label_second_state(const T&, const S& c) {
  EntryState state;
  // Index 1 is the second entry of the label settings. Its name becomes the hint, so the row shows
  // the current choice.
  state.hint = std::string(label_content_name(c.style.scatter.labels[1]));
  return state;
}
Items label_second_items(const T&, const S&) {
  return {};
}
EntryState diameter_state(const T&, const S& c) {
  EntryState state;
  state.pressed = c.style.scatter.diameter;
  // The caption names the mode a click leads to, not the current one: when diameter is on, the row
  // is pressed and offers sizing by area.
  state.label = state.pressed ? "Size bubbles by their area" : "Size bubbles by their diameter";
  return state;
}
MenuAction diameter_command(const T&, const S& c) {
  // The command carries a whole Scatter, so the current settings are copied and one flag is
  // flipped. Starting from a fresh Scatter would lose the other settings.
  Scatter scatter = c.style.scatter;
  scatter.diameter = !scatter.diameter;
  return edit_with(ChartCommand::Scatter{std::move(scatter)});
}

bool trendline_applies(const T& t, const S& c) {
  if (!points_family(c)) return false;
  if (chart_or_plot(t)) return true;
  const auto s = series_target(t);
  // A hit series must be one of the source series: with three of them, indexes 0 to 2 pass and 3
  // does not. The optional is tested before it is read.
  return s && *s < source_series(c);
}

}  // namespace chart::family_entries
