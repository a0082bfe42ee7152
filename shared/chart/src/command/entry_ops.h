// The operations of the catalog's entries: those of the format, label and axis entries and of
// the scatter rows (over their own contexts), and those of the element, number, layout, series
// and data entries (over the target and the chart).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chart/axis_menu.h"
#include "chart/catalog.h"
#include "chart/label_menu.h"
#include "chart/menu.h"
#include "chart/scatter_menu.h"
#include "chart/styled_chart.h"

namespace chart {

// Each menu entry's behaviour is split into small free functions, told apart by return type: a
// bool says whether the entry is offered, an EntryState how it stands, a MenuAction what choosing
// it does, and a ChartMenuItem list or a string supplies its choices or shown value. Inputs arrive
// by const reference and results leave by value, so an operation cannot edit the chart through its
// arguments; a change has to travel in the returned MenuAction. The label, axis and scatter groups
// read a prepared context, while those in entries read the raw target and chart.
inline namespace label_entry_ops {
using LC = LabelMenuContext;
bool outline_visible(const LC&);
std::vector<ChartMenuItem> outline_color_entry_items(const LC&);
bool labels_entry_visible(const LC&);
// The `_state` functions take the same context as the matching `_visible` and `_command` functions
// and receive nothing from them, so each has to work out what it needs from the context alone.
EntryState label_color_state(const LC&);
bool reset_visible(const LC&);
MenuAction reset_command(const LC&);
bool delete_visible(const LC&);
EntryState delete_state(const LC&);
MenuAction delete_command(const LC&);
bool hide_label_visible(const LC&);
MenuAction hide_label_command(const LC&);
EntryState bold_state(const LC&);
EntryState italic_state(const LC&);
MenuAction bold_command(const LC&);
MenuAction italic_command(const LC&);
EntryState adopt_state(const LC&);
MenuAction adopt_command(const LC&);
EntryState outline_color_state(const LC&);
bool fill_style_visible(const LC&);
EntryState fill_style_state(const LC&);
EntryState label_box_state(const LC&);
MenuAction label_box_command(const LC&);
bool turn_labels_visible(const LC&);
EntryState turn_labels_state(const LC&);
MenuAction turn_labels_command(const LC&);
bool label_box_color_visible(const LC&);
EntryState label_box_color_state(const LC&);
bool conditional_visible(const LC&);
EntryState conditional_state(const LC&);
EntryState conditional_color_state(const LC&);
bool gridlines_visible(const LC&);
EntryState gridlines_state(const LC&);
MenuAction gridlines_command(const LC&);
bool connectors_visible(const LC&);
EntryState connector_color_state(const LC&);
std::vector<ChartMenuItem> connector_color_items(const LC&);
EntryState values_state(const LC&);
EntryState label_content_state(const LC&);
EntryState number_format_entry_state(const LC&);
}  // namespace label_entry_ops

// This namespace is inline, like the label and scatter ones, so its names are reachable directly
// in chart. A name repeated in another of these groups overloads when the context type differs,
// but with identical parameters an unqualified call becomes ambiguous.
inline namespace axis_entry_ops {
using AC = AxisMenuContext;
MenuAction second_axis_command(const AC&);
bool add_break_visible(const AC&);
EntryState add_break_state(const AC&);
MenuAction add_break_command(const AC&);
bool remove_break_visible(const AC&);
MenuAction remove_break_command(const AC&);
bool on_categories(const AC&);
EntryState upright_state(const AC&);
MenuAction upright_command(const AC&);
bool add_gap_visible(const AC&);
EntryState add_gap_state(const AC&);
MenuAction add_gap_command(const AC&);
// The visibility test reads the axis context, while remove_gap_command in entries takes the target
// and the chart. A change to when a gap can be removed has to be checked against both forms of
// input.
bool remove_gap_visible(const AC&);
}  // namespace axis_entry_ops

// These rows take the general MenuContext, not a label or axis context, and report their current
// setting as a string where the other groups return an EntryState.
inline namespace scatter_entry_ops {
bool shade_shown(const MenuContext&);
std::string shade_value(const MenuContext&);
std::vector<ChartMenuItem> shade_items(const MenuContext&);
bool marker_shown(const MenuContext&);
std::string marker_value(const MenuContext&);
std::vector<ChartMenuItem> marker_items(const MenuContext&);
bool label_first_shown(const MenuContext&);
std::string label_first_value(const MenuContext&);
}  // namespace scatter_entry_ops

// The operations over the target and the chart.
namespace entries {

using T = MenuTarget;
using S = StyledChart;

// The hit target of kind H the menu target is, or null.
template <typename H>
const H* hit_as(const T& target) {
  // MenuTarget is a variant, so the first lookup yields null when it holds something other than a
  // HitTarget.
  const auto* h = std::get_if<HitTarget>(&target);
  // The null test must come first, because h->target may not be reached through a null pointer.
  // The second lookup is null when the hit is of another kind, so callers get one null for both
  // misses and must test it. A non-null result points into the caller's target and is valid only
  // while that target lives and keeps the same alternative; do not keep it from a temporary.
  return h == nullptr ? nullptr : std::get_if<H>(&h->target);
}

// The stock operations: applies always, the default state, `Nothing`, no items.
bool always(const T&, const S&);
// Shares its signature with the other bool operations here, so it can stand wherever a pointer to
// one of them is expected.
bool never(const T&, const S&);
EntryState default_state(const T&, const S&);
MenuAction no_command(const T&, const S&);
std::vector<ChartMenuItem> no_items(const T&, const S&);

// ---- selection and element entries ----
bool select_series_applies(const T&, const S&);
MenuAction select_series_command(const T&, const S&);
bool select_all_applies(const T&, const S&);
EntryState select_all_state(const T&, const S&);
MenuAction select_all_command(const T&, const S&);
bool select_chart_applies(const T&, const S&);
EntryState select_chart_state(const T&, const S&);
MenuAction select_chart_command(const T&, const S&);
bool fill_applies(const T&, const S&);
EntryState fill_state(const T&, const S&);
bool text_applies(const T&, const S&);
bool kind_applies(const T&, const S&);
EntryState kind_state(const T&, const S&);
bool hundred_applies(const T&, const S&);
EntryState hundred_state(const T&, const S&);
// Gets only the target and the chart, not the result of hundred_state, so the two must read the
// chart the same way or the entry would show one thing and do another. The same holds for the
// other state and command pairs below.
MenuAction hundred_command(const T&, const S&);
bool pull_out_applies(const T&, const S&);
EntryState pull_out_state(const T&, const S&);
MenuAction pull_out_command(const T&, const S&);
bool centre_title_applies(const T&, const S&);
bool chart_only(const T&, const S&);
EntryState colors_state(const T&, const S&);
bool font_color_applies(const T&, const S&);
EntryState font_color_state(const T&, const S&);
EntryState font_size_state(const T&, const S&);
bool adopt_applies(const T&, const S&);
bool legend_applies(const T&, const S&);
MenuAction legend_command(const T&, const S&);
bool label_content_applies(const T&, const S&);

// ---- numbers ----
std::vector<ChartMenuItem> magnitude_items(const T&, const S&);
bool number_format_applies(const T&, const S&);
std::vector<ChartMenuItem> chart_number_format_items(const T&, const S&);
std::vector<ChartMenuItem> label_number_format_items(const T&, const S&);
bool decimals_offered(const T&, const S&);
EntryState fewer_decimals_state(const T&, const S&);
MenuAction fewer_decimals_command(const T&, const S&);
EntryState more_decimals_state(const T&, const S&);
MenuAction more_decimals_command(const T&, const S&);

// ---- layout ----
bool gap_applies(const T&, const S&);
EntryState gap_state(const T&, const S&);
std::vector<ChartMenuItem> gap_items(const T&, const S&);
bool category_order_applies(const T&, const S&);
EntryState category_order_state(const T&, const S&);
std::vector<ChartMenuItem> category_order_items(const T&, const S&);
bool swap_applies(const T&, const S&);
EntryState swap_state(const T&, const S&);
MenuAction swap_command(const T&, const S&);
bool plot_layout_applies(const T&, const S&);
EntryState keep_plot_width_state(const T&, const S&);
MenuAction keep_plot_width_command(const T&, const S&);
EntryState plot_auto_state(const T&, const S&);
MenuAction plot_auto_command(const T&, const S&);
// Built from the target and the chart, whereas fill_style_visible and fill_style_state read the
// label context, so the list cannot use anything held only in that context.
std::vector<ChartMenuItem> fill_style_items(const T&, const S&);
std::vector<ChartMenuItem> conditional_fill_items(const T&, const S&);
std::vector<ChartMenuItem> outline_items(const T&, const S&);
std::vector<ChartMenuItem> connectors_items(const T&, const S&);

// ---- series ----
bool order_applies(const T&, const S&);
EntryState order_earlier_state(const T&, const S&);
MenuAction order_earlier_command(const T&, const S&);
EntryState order_later_state(const T&, const S&);
MenuAction order_later_command(const T&, const S&);
bool other_series_applies(const T&, const S&);
EntryState other_size_state(const T&, const S&);
std::vector<ChartMenuItem> other_size_items(const T&, const S&);
MenuAction remove_other_command(const T&, const S&);
bool move_to_other_offered(const T&, const S&);
MenuAction move_to_other_command(const T&, const S&);

// ---- axes and dates ----
MenuAction remove_gap_command(const T&, const S&);
bool date_axis_offered(const T&, const S&);
EntryState date_axis_state(const T&, const S&);
MenuAction date_axis_command(const T&, const S&);
bool date_format_offered(const T&, const S&);
EntryState date_format_state(const T&, const S&);
std::vector<ChartMenuItem> date_format_items(const T&, const S&);
EntryState date_every_state(const T&, const S&);

// ---- scatter ----
EntryState trendline_state(const T&, const S&);
MenuAction trendline_command(const T&, const S&);

// ---- annotations ----
MenuAction annotate_command(const T&, const S&);
MenuAction size_legend_command(const T&, const S&);

// ---- data ----
EntryState data_state(const T&, const S&);
MenuAction data_command(const T&, const S&);
MenuAction excel_command(const T&, const S&);

// ---- shared builders ----
// The scope a number-format menu sets the signs of.
struct NumberScope {
  enum class Kind : std::uint8_t { chart, labels, totals };
  // A default-constructed scope means the whole chart.
  Kind kind = Kind::chart;
  // Zero is also the default, so a labels scope must set this explicitly:
  // NumberScope{NumberScope::Kind::labels, 2} names series 2, while leaving out the 2 silently
  // names series 0. Keep the member order, since such brace initialization depends on it.
  std::uint64_t series = 0;  // of the labels scope
};
std::vector<ChartMenuItem> number_format_menu(const NumberScope& scope, const S& chart);
// Takes the formats and the element directly, without a menu target, so the caller must settle
// which element is meant before calling.
std::vector<ChartMenuItem> line_style_items(const Formats& formats, const Element& element);
std::int32_t free_accent_slot(const S& chart);

}  // namespace entries

}  // namespace chart
