// The chart action catalog: its 79 rows in their order, the common tests, the picking of rows
// for a target and a click's command by id.
#include "chart/catalog.h"
#include "chart/font_menu.h"

#include <algorithm>
#include <array>

#include "chart/annotate.h"
#include "chart/annotation_menu.h"
#include "chart/axis_menus.h"
#include "chart/choice_menus.h"
#include "chart/colour_menus.h"
#include "chart/family.h"
#include "chart/option_entries.h"
#include "chart/scatter_entries.h"
#include "entry_ops.h"

namespace chart {

namespace {

using entries::S;
using entries::T;
using AG = ActionGroup;
using AK = ActionKind;
using P = MenuPlacement;

// The format, label, axis and scatter entries read contexts of their own; these adapters hand
// them the target and the chart.
template <auto F>
auto via_label(const T& t, const S& c) {
  // The function is a template argument, not a captured value, so each use yields a plain function
  // taking a target and a chart, which is the shape the catalog rows hold. The return type follows
  // F: the same adapter serves tests, states, commands and item lists.
  return F(LabelMenuContext{c.data, c.style, c.plot, t});
}
template <auto F>
auto via_axis(const T& t, const S& c) {
  // The axis context also takes the shown axes and the pointer's value and category from the
  // chart, so these must be filled in on the StyledChart before an axis row is tested or run. The
  // order of the members matters, since they are given by position.
  return F(AxisMenuContext{c.data, c.style, t, c.axes_shown, c.pointer_value, c.pointer_category});
}
template <auto F>
auto via_scatter(const T& t, const S& c) {
  // The scatter context needs neither the plot nor the pointer, only the data, the style and the
  // target.
  return F(MenuContext{c.data, c.style, t});
}
// A scatter row's value is the row's trailing text.
template <auto F>
EntryState scatter_hint(const T& t, const S& c) {
  // Only the hint is set. Label and icon stay unset, so make_menu_row falls back to the caption
  // and icon of the catalog row.
  EntryState state;
  state.hint = F(MenuContext{c.data, c.style, t});
  return state;
}

namespace e = entries;

// clang-format off
const std::array<ChartAction, 79> catalog = {{
  {"select_series", "Select the series", "select-series", e::select_series_applies, e::default_state, e::select_series_command, e::no_items, AG::selection, AK::command, P::always, false, 0},
  {"select_all", "Select all of these", "select-all", e::select_all_applies, e::select_all_state, e::select_all_command, e::no_items, AG::selection, AK::command, P::always, false, 0},
  {"select_chart", "Select the chart", "select-chart", e::select_chart_applies, e::select_chart_state, e::select_chart_command, e::no_items, AG::selection, AK::command, P::always, false, 0},
  {"fill", "Fill", "fill", e::fill_applies, e::fill_state, e::no_command, fill_items, AG::fill_and_lines, AK::colour, P::unless_on_toolbar, true, 0},
  {"outline", "Outline", "outline", via_label<outline_visible>, e::default_state, e::no_command, e::outline_items, AG::fill_and_lines, AK::choices, P::always, true, 0},
  {"label_color", "Label color", "label-color", via_label<labels_entry_visible>, via_label<label_color_state>, e::no_command, label_color_items, AG::text, AK::colour, P::unless_on_toolbar, true, 0},
  {"reset_format", "Reset to the template's look", "reset", via_label<reset_visible>, e::default_state, via_label<reset_command>, e::no_items, AG::fill_and_lines, AK::command, P::always, true, 0},
  {"delete", "Delete", "delete", via_label<delete_visible>, via_label<delete_state>, via_label<delete_command>, e::no_items, AG::annotations, AK::command, P::always, true, 0},
  {"hide_label", "Hide the values", "chart-labels", via_label<hide_label_visible>, e::default_state, via_label<hide_label_command>, e::no_items, AG::labels, AK::command, P::unless_on_toolbar, false, 0},
  {"font_bold", "Bold", "bold", e::text_applies, via_label<bold_state>, via_label<bold_command>, e::no_items, AG::text, AK::toggle, P::never, true, 0},
  {"font_italic", "Italic", "italic", e::text_applies, via_label<italic_state>, via_label<italic_command>, e::no_items, AG::text, AK::toggle, P::never, true, 0},
  {"kind", "Chart type", "chart-type", e::kind_applies, e::kind_state, e::no_command, kind_items, AG::chart_type, AK::choices, P::unless_on_toolbar, true, 2},
  {"hundred", "100%", "chart-hundred", e::hundred_applies, e::hundred_state, e::hundred_command, e::no_items, AG::chart_type, AK::toggle, P::unless_on_toolbar, false, 2},
  {"pull_out", "Pull out", "pie-pull-out", e::pull_out_applies, e::pull_out_state, e::pull_out_command, e::no_items, AG::axes_and_layout, AK::toggle, P::unless_on_toolbar, true, 0},
  {"centre_title", "Centre title", "pie-title", e::centre_title_applies, e::default_state, e::no_command, centre_title_items, AG::axes_and_layout, AK::choices, P::unless_on_toolbar, false, 2},
  {"colors", "Colors", "chart-colors", e::chart_only, e::colors_state, e::no_command, colors_items, AG::fill_and_lines, AK::choices, P::unless_on_toolbar, false, 1},
  {"font_color", "Font color", "font-color", e::font_color_applies, e::font_color_state, e::no_command, font_color_items, AG::text, AK::colour, P::unless_on_toolbar, true, 1},
  {"font_size", "Font size", "font-size", e::text_applies, e::font_size_state, e::no_command, font_size_items, AG::text, AK::number, P::always, true, 1},
  {"font_family", "Font", "font", e::text_applies, font_family_state, e::no_command, font_family_choices, AG::text, AK::fonts, P::unless_on_toolbar, true, 1},
  {"adopt", "Use template style", "chart-adopt", e::adopt_applies, via_label<adopt_state>, via_label<adopt_command>, e::no_items, AG::data, AK::adopt, P::unless_on_toolbar, false, 1},
  {"outline_color", "Outline color", "outline-color", via_label<outline_visible>, via_label<outline_color_state>, e::no_command, via_label<outline_color_entry_items>, AG::fill_and_lines, AK::colour, P::unless_on_toolbar, false, 0},
  {"fill_style", "Fill style", "fill-style", via_label<fill_style_visible>, via_label<fill_style_state>, e::no_command, e::fill_style_items, AG::fill_and_lines, AK::choices, P::unless_on_toolbar, false, 0},
  {"label_box", "Label box", "label-box", via_label<labels_entry_visible>, via_label<label_box_state>, via_label<label_box_command>, e::no_items, AG::text, AK::toggle, P::unless_on_toolbar, false, 0},
  {"turn_labels", "Turn labels", "names-upright", via_label<turn_labels_visible>, via_label<turn_labels_state>, via_label<turn_labels_command>, e::no_items, AG::text, AK::toggle, P::unless_on_toolbar, true, 0},
  {"label_box_color", "Label box color", "label-box", via_label<label_box_color_visible>, via_label<label_box_color_state>, e::no_command, label_box_color_items, AG::text, AK::colour, P::unless_on_toolbar, false, 0},
  {"conditional", "Conditional fill", "conditional", via_label<conditional_visible>, via_label<conditional_state>, e::no_command, e::conditional_fill_items, AG::fill_and_lines, AK::choices, P::unless_on_toolbar, false, 0},
  {"conditional_color", "Conditional color", "conditional", via_label<conditional_visible>, via_label<conditional_color_state>, e::no_command, conditional_color_items, AG::fill_and_lines, AK::colour, P::unless_on_toolbar, false, 0},
  {"gridlines", "Gridlines", "gridlines", via_label<gridlines_visible>, via_label<gridlines_state>, via_label<gridlines_command>, e::no_items, AG::labels, AK::toggle, P::unless_on_toolbar, true, 0},
  {"connectors", "Connectors", "outline", via_label<connectors_visible>, e::default_state, e::no_command, e::connectors_items, AG::fill_and_lines, AK::choices, P::unless_on_toolbar, true, 0},
  {"connector_color", "Connector color", "outline-color", via_label<connectors_visible>, via_label<connector_color_state>, e::no_command, via_label<connector_color_items>, AG::fill_and_lines, AK::colour, P::unless_on_toolbar, false, 0},
  {"values", "Values", "chart-labels", e::chart_only, via_label<values_state>, values_command, e::no_items, AG::labels, AK::toggle, P::unless_on_toolbar, false, 1},
  {"totals", "Totals", "chart-totals", totals_applies, totals_state, totals_command, e::no_items, AG::labels, AK::toggle, P::unless_on_toolbar, false, 1},
  {"legend", "Legend", "chart-legend", e::legend_applies, legend_state, e::legend_command, legend_items, AG::labels, AK::choices, P::unless_on_toolbar, true, 1},
  {"label_content", "Labels show", "chart-labels", e::label_content_applies, via_label<label_content_state>, e::no_command, label_content_items, AG::labels, AK::choices, P::unless_on_toolbar, true, 0},
  {"label_format", "Number format", "number", label_format_applies, label_format_state, e::no_command, e::label_number_format_items, AG::labels, AK::choices, P::unless_on_toolbar, true, 0},
  {"label_text", "Text", "font", label_text_applies, label_text_state, e::no_command, label_text_items, AG::labels, AK::choices, P::unless_on_toolbar, true, 0},
  {"restore_text", "Restore", "reset", restore_text_applies, restore_text_state, restore_text_command, e::no_items, AG::labels, AK::command, P::unless_on_toolbar, true, 0},
  {"value_axis", "Value axis", "chart-value-axis", value_axis_applies, value_axis_state, value_axis_command, e::no_items, AG::axes_and_layout, AK::toggle, P::unless_on_toolbar, false, 2},
  {"number", "Number", "number", e::chart_only, number_state, number_command, e::no_items, AG::numbers, AK::toggle, P::never, false, 2},
  {"separator", "Thousands separator", "separator", e::chart_only, separator_state, separator_command, e::no_items, AG::numbers, AK::toggle, P::never, false, 2},
  {"percent", "Percent", "percent", percent_applies, percent_state, percent_command, e::no_items, AG::numbers, AK::toggle, P::never, false, 2},
  {"magnitude", "Magnitude", "magnitude", magnitude_applies, magnitude_state, e::no_command, e::magnitude_items, AG::numbers, AK::choices, P::unless_on_toolbar, false, 2},
  {"number_format", "Number format", "number", e::number_format_applies, via_label<number_format_entry_state>, e::no_command, e::chart_number_format_items, AG::numbers, AK::choices, P::unless_on_toolbar, false, 2},
  {"decimals_less", "Fewer decimals", "chart-decimals-less", e::decimals_offered, e::fewer_decimals_state, e::fewer_decimals_command, e::no_items, AG::numbers, AK::command, P::unless_on_toolbar, false, 2},
  {"decimals_more", "More decimals", "chart-decimals-more", e::decimals_offered, e::more_decimals_state, e::more_decimals_command, e::no_items, AG::numbers, AK::command, P::unless_on_toolbar, false, 2},
  {"gap", "Gap", "chart-gap", e::gap_applies, e::gap_state, e::no_command, e::gap_items, AG::axes_and_layout, AK::number, P::never, false, 2},
  {"category_order", "Category order", "chart-sort", e::category_order_applies, e::category_order_state, e::no_command, e::category_order_items, AG::axes_and_layout, AK::choices, P::unless_on_toolbar, true, 2},
  {"swap", "Swap rows and columns", "chart-swap", e::swap_applies, e::swap_state, e::swap_command, e::no_items, AG::axes_and_layout, AK::command, P::unless_on_toolbar, false, 2},
  {"keep_plot_width", "Keep plot width", "chart-keep-width", e::plot_layout_applies, e::keep_plot_width_state, e::keep_plot_width_command, e::no_items, AG::axes_and_layout, AK::toggle, P::unless_on_toolbar, true, 0},
  {"plot_auto", "Fit plot automatically", "chart-plot-auto", e::plot_layout_applies, e::plot_auto_state, e::plot_auto_command, e::no_items, AG::axes_and_layout, AK::command, P::unless_on_toolbar, true, 0},
  {"order_earlier", "Move series back", "order-earlier", e::order_applies, e::order_earlier_state, e::order_earlier_command, e::no_items, AG::series, AK::command, P::unless_on_toolbar, true, 0},
  {"order_later", "Move series forward", "order-later", e::order_applies, e::order_later_state, e::order_later_command, e::no_items, AG::series, AK::command, P::unless_on_toolbar, true, 0},
  {"axis_right", "Move to the right", "axis-right", value_axis_entry_applies, axis_right_state, axis_right_command, e::no_items, AG::axes_and_layout, AK::command, P::unless_on_toolbar, true, 0},
  {"ticks", "Tick marks", "axis-ticks", value_axis_entry_applies, ticks_state, e::no_command, ticks_items, AG::axes_and_layout, AK::choices, P::unless_on_toolbar, true, 0},
  {"axis_title", "Title", "axis-title", value_axis_entry_applies, e::default_state, e::no_command, axis_title_items, AG::axes_and_layout, AK::choices, P::unless_on_toolbar, false, 0},
  {"second_axis", "Set to right axis", "second-axis", second_axis_applies, second_axis_state, via_axis<second_axis_command>, e::no_items, AG::axes_and_layout, AK::command, P::unless_on_toolbar, false, 0},
  {"add_break", "Add break", "axis-break", via_axis<add_break_visible>, via_axis<add_break_state>, via_axis<add_break_command>, e::no_items, AG::axes_and_layout, AK::command, P::always, false, 0},
  {"remove_break", "Remove break", "delete", via_axis<remove_break_visible>, e::default_state, via_axis<remove_break_command>, e::no_items, AG::axes_and_layout, AK::command, P::always, true, 0},
  {"names_upright", "Upright names", "names-upright", via_axis<on_categories>, via_axis<upright_state>, via_axis<upright_command>, e::no_items, AG::axes_and_layout, AK::toggle, P::unless_on_toolbar, true, 0},
  {"add_gap", "Add break", "category-break", via_axis<add_gap_visible>, via_axis<add_gap_state>, via_axis<add_gap_command>, e::no_items, AG::axes_and_layout, AK::command, P::always, false, 0},
  {"remove_gap", "Remove break", "delete", via_axis<remove_gap_visible>, e::default_state, e::remove_gap_command, e::no_items, AG::axes_and_layout, AK::command, P::always, true, 0},
  {"date_axis", "Date axis", "date-axis", e::date_axis_offered, e::date_axis_state, e::date_axis_command, e::no_items, AG::axes_and_layout, AK::toggle, P::unless_on_toolbar, true, 0},
  {"date_format", "Date format", "number", e::date_format_offered, e::date_format_state, e::no_command, e::date_format_items, AG::axes_and_layout, AK::choices, P::unless_on_toolbar, true, 0},
  {"date_every", "Names", "axis-ticks", e::date_format_offered, e::date_every_state, e::no_command, date_every_items, AG::axes_and_layout, AK::choices, P::unless_on_toolbar, true, 0},
  {"annotate", "Add annotation", "chart-annotate", annotate_applies, annotate_state, e::annotate_command, annotate_items, AG::annotations, AK::command, P::always, false, 2},
  {"arrow_mode", "Arrow", "annotate-difference", arrow_mode_applies, arrow_mode_state, e::no_command, arrow_mode_items, AG::annotations, AK::choices, P::unless_on_toolbar, true, 0},
  {"data", "Edit data", "chart-data", e::always, e::data_state, e::data_command, e::no_items, AG::data, AK::command, P::always, false, 2},
  {"excel", "Open in Excel", "excel", e::always, e::default_state, e::excel_command, e::no_items, AG::data, AK::command, P::unless_on_toolbar, false, 0},
  {"partition", "Add partition", "scatter-partition", partition_applies, e::default_state, e::no_command, partition_items, AG::annotations, AK::choices, P::always, false, 0},
  {"size_legend", "Size legend", "scatter-size-legend", bubble_entry_applies, size_legend_state, e::size_legend_command, e::no_items, AG::annotations, AK::toggle, P::always, false, 0},
  {"shade", "Shade", "fill", via_scatter<shade_shown>, scatter_hint<shade_value>, e::no_command, via_scatter<shade_items>, AG::fill_and_lines, AK::choices, P::unless_on_toolbar, true, 0},
  {"marker", "Marker", "scatter-marker", via_scatter<marker_shown>, scatter_hint<marker_value>, e::no_command, via_scatter<marker_items>, AG::fill_and_lines, AK::choices, P::unless_on_toolbar, true, 0},
  {"label_first", "First label", "chart-labels", via_scatter<label_first_shown>, scatter_hint<label_first_value>, e::no_command, label_first_items, AG::labels, AK::choices, P::always, false, 0},
  {"label_second", "Second label", "chart-labels", label_second_applies, label_second_state, e::no_command, label_second_items, AG::labels, AK::choices, P::always, false, 0},
  {"diameter", "Diameter represents size", "scatter-diameter", bubble_entry_applies, diameter_state, diameter_command, e::no_items, AG::axes_and_layout, AK::toggle, P::always, false, 0},
  {"trendline", "Trendline", "scatter-trend", trendline_applies, e::trendline_state, e::trendline_command, e::no_items, AG::annotations, AK::toggle, P::always, true, 0},
  {"move_to_other", "Move to Other Series", "other-series", e::move_to_other_offered, e::default_state, e::move_to_other_command, e::no_items, AG::series, AK::command, P::always, false, 0},
  {"other_size", "Series in Other", "other-series", e::other_series_applies, e::other_size_state, e::no_command, e::other_size_items, AG::series, AK::number, P::never, true, 0},
  {"remove_other", "Remove Other Series", "delete", e::other_series_applies, e::default_state, e::remove_other_command, e::no_items, AG::series, AK::command, P::always, false, 0},
}};
// clang-format on

bool toolbar_shows(const ChartAction& action, const MenuTarget& target) {
  // The chart as a whole and a single element have separate toolbars, and a row can be on one and
  // not the other. "fill" has section 0 but is on the element toolbar: it counts as shown for a
  // series and as not shown for the chart.
  if (entries::hit_as<HitTarget::Chart>(target) != nullptr)
    return action.chart_toolbar_section != 0;
  return action.on_element_toolbar;
}

}  // namespace

ChartMenuItem with_field(ChartMenuItem item, EditField field) {
  // The text is copied before the field is moved from; in the other order the value could be read
  // from an emptied string.
  item.value = field.text;
  item.field = std::move(field);
  return item;
}

ChartMenuItem with_items(ChartMenuItem item, std::vector<ChartMenuItem> items) {
  // The given list replaces any children the item already had; nothing is appended.
  item.children = std::move(items);
  return item;
}

// The span looks into an array with static storage, so it stays valid for the whole run and
// callers need not copy the rows.
std::span<const ChartAction> chart_menu_items() {
  return catalog;
}

const ChartAction* chart_action(std::string_view id) {
  // The pointer leads into the static catalog: it is never to be freed, and it is null for an
  // unknown id. Callers have to test it, as entry_command_by_id does.
  const auto index = chart_action_index(id);
  return index ? &catalog[*index] : nullptr;
}

std::optional<std::size_t> chart_action_index(std::string_view id) {
  // The search runs from the front and compares ids exactly, so of two rows with one id the later
  // could never be found. "select_series" gives 0 and "fill" gives 3. The result is a place in the
  // catalog and shifts when a row is inserted before it.
  for (std::size_t i = 0; i < catalog.size(); ++i) {
    if (catalog[i].id == id) return i;
  }
  // An empty result, not the catalog's size, marks an unknown id; index 0 is a valid hit, so test
  // the optional and not the number.
  return std::nullopt;
}

// The menu and the toolbars complement each other through the row's placement. Only where a row
// may stand is decided here; whether it fits the target is left to action_available.
bool chart_menu_filter(const ChartAction& action, const MenuTarget& target) {
  switch (action.menu_placement) {
    case MenuPlacement::never:
      // These rows, such as "font_bold" or "gap", are reached through a toolbar or by id, never
      // through the menu.
      return false;
    case MenuPlacement::unless_on_toolbar:
      // The row moves to the menu when the toolbar for this target lacks it. "excel" is on neither
      // toolbar, so it is in the menu for every target; "values" has section 1 and is left out of
      // the menu for the chart itself.
      return !toolbar_shows(action, target);
    case MenuPlacement::always:
      // The toolbar is not asked, so a row like "data", which also has a chart toolbar section,
      // can appear in both places.
      return true;
  }
  return false;
}

// The target is unused but has to be in the signature, because the function is passed as an
// ActionFilter.
bool element_toolbar_filter(const ChartAction& action, const MenuTarget&) {
  return action.on_element_toolbar;
}

// This is the one gate for both showing a row and running its command, so a condition added here
// holds for the menus, the toolbars and entry_command_by_id alike.
bool action_available(const ChartAction& action, const MenuTarget& target,
                      const StyledChart& chart) {
  // A chart without a model keeps only the data group: "adopt", "data" and "excel". This comes
  // first, so the tests of the other rows are not run on such a chart.
  if (!chart.has_model && action.group != ActionGroup::data) return false;
  // The family is asked by id, so renaming an id in the catalog also means renaming it wherever a
  // family names it. Rows of the data group pass through this test too.
  if (!family_of(chart.data.kind).supports(action.id)) return false;
  return action.applies(target, chart);
}

// The row's own test is not repeated here; the caller has to have checked action_available, since
// the state and choices functions are called at once for this target.
ChartMenuRow make_menu_row(const ChartAction& action, const MenuTarget& target,
                           const StyledChart& chart) {
  ChartMenuRow row;
  // The state comes first because caption and icon are taken from it when it sets them. A set but
  // empty label still wins over the catalog's caption, as only its presence is tested.
  row.state = action.state(target, chart);
  row.caption = row.state.label ? *row.state.label : std::string(action.caption);
  row.icon = row.state.icon ? *row.state.icon : std::string(action.icon);
  // The choices are built for each row right away, whether or not its list is ever opened, so a
  // slow choices function slows down every menu and toolbar the row is in.
  row.choices = action.choices(target, chart);
  row.id = action.id;
  row.kind = action.kind;
  row.group = action.group;
  return row;
}

std::vector<ChartMenuRow> chart_action_rows(const MenuTarget& target, const StyledChart& chart,
                                            ActionFilter filter) {
  // Picked in catalog order, then stably sorted by group: the catalog order breaks ties.
  std::vector<ChartMenuRow> rows;
  for (const ChartAction& action : catalog) {
    // The filter runs before the availability test, so rows meant for another place cost no look
    // at the chart.
    if (!filter(action, target) || !action_available(action, target, chart)) continue;
    rows.push_back(make_menu_row(action, target, chart));
  }
  // Groups follow the order of the ActionGroup enumerators, so reordering that enum rearranges all
  // menus and toolbars. A plain sort could mix up "values" and "totals", which share a group.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const ChartMenuRow& a, const ChartMenuRow& b) { return a.group < b.group; });
  // Separators can be set only after the sort, when the neighbours are final. Groups text, text,
  // labels give no line before the second row and one before the third. Starting at 1 keeps the
  // look back inside the vector.
  for (std::size_t i = 1; i < rows.size(); ++i)
    rows[i].separator_before = rows[i].group != rows[i - 1].group;
  return rows;
}

std::vector<ChartMenuRow> chart_menu_rows(const MenuTarget& target, const StyledChart& chart) {
  return chart_action_rows(target, chart, chart_menu_filter);
}

// An element gets at most one group holding all its rows; the chart gets one group for each
// section that has rows. The result may be empty, and no group in it ever is.
std::vector<std::vector<ChartMenuRow>> toolbar_row_groups(const MenuTarget& target,
                                                          const StyledChart& chart) {
  std::vector<std::vector<ChartMenuRow>> groups;
  if (entries::hit_as<HitTarget::Chart>(target) == nullptr) {
    auto rows = chart_action_rows(target, chart, element_toolbar_filter);
    // "Reset" comes and goes with the element's own format: it stands last, so that a press
    // that gives the element a format (a font size "+") moves no button under the pointer.
    const auto reset = std::ranges::find(rows, std::string_view("reset_format"), &ChartMenuRow::id);
    // The row is missing when the element has nothing to reset, and then the order is left alone;
    // reset + 1 would be invalid on the end iterator.
    if (reset != rows.end()) {
      // The rotation moves one row to the end and keeps the order of the others: a, reset, b, c
      // becomes a, b, c, reset.
      std::rotate(reset, reset + 1, rows.end());
      // The flags travelled with their rows, so they are worked out again for the new neighbours.
      // Reset now stands outside its group's place and gets a line unless the row before it is of
      // the same group.
      for (std::size_t i = 1; i < rows.size(); ++i)
        rows[i].separator_before = rows[i].group != rows[i - 1].group;
    }
    if (!rows.empty()) groups.push_back(std::move(rows));
    return groups;
  }
  // The distinct sections in ascending order; a filter is a plain function, so each section
  // is picked with its own.
  static constexpr std::array<ActionFilter, 2> sections = {
      [](const ChartAction& a, const MenuTarget&) { return a.chart_toolbar_section == 1; },
      [](const ChartAction& a, const MenuTarget&) { return a.chart_toolbar_section == 2; }};
  // A row with a section number that has no filter in this list would be on no toolbar, yet
  // toolbar_shows counts any number but 0 as shown and the menu could drop it too. A new section
  // therefore needs its own filter here.
  for (const ActionFilter section : sections) {
    auto rows = chart_action_rows(target, chart, section);
    // A section without available rows is left out, so a group's place in the result is not its
    // section number.
    if (!rows.empty()) groups.push_back(std::move(rows));
  }
  return groups;
}

// The position is kept between calls, so each call goes on behind the row returned last. The
// pointer leads into the groups being walked: they have to outlive it and stay unchanged during
// the walk.
const ChartMenuRow* TextRowWalk::next_text_row() {
  while (group_ < groups_->size()) {
    const auto& rows = (*groups_)[group_];
    while (row_ < rows.size()) {
      // The index moves on before the row is tested and returned; otherwise the next call would
      // find the same row again.
      const ChartMenuRow& row = rows[row_++];
      if (row.group == ActionGroup::text) return &row;
    }
    ++group_;
    // Without this the next group would be entered at the old row number and its first rows
    // skipped. An empty group passes straight through here.
    row_ = 0;
  }
  // The group index now stands at the end, so further calls return null as well.
  return nullptr;
}

MenuAction entry_command_by_id(std::string_view id, const MenuTarget& target,
                               const StyledChart& chart) {
  const ChartAction* action = chart_action(id);
  // An unknown id and an action that does not apply both give an empty action, so the caller
  // cannot tell them apart. The null test has to stand first, as the second test reads the action.
  if (action == nullptr || !action_available(*action, target, chart)) return {};
  // Rows that work through their choices have e::no_command here; their edits come from the chosen
  // item and not from the row's id.
  return action->command(target, chart);
}

StyledChart styled_chart(const LoadedChart& chart, const ChartPlot& plot) {
  StyledChart styled{chart.data, chart.style, plot};
  // action_available reads this flag: a loaded chart without a tag is offered the data group only.
  styled.has_model = chart.has_tag;
  // The loaded chart's own gap comes first, then the style's, then the family's default. With 80
  // in the style and no gap of its own, the chart gets 80.
  if (chart.gap) {
    styled.gap = static_cast<std::int32_t>(*chart.gap);
  } else if (const auto gap = family_of(chart.data.kind).default_gap()) {
    // The style's gap counts only where the family has a default. For other families the gap stays
    // as StyledChart initialises it, even if the style holds a number.
    styled.gap = chart.style.gap.value_or(*gap);
  }
  styled.source_series_count = chart.series_count;
  styled.series = chart.series;
  // This is a bare pointer that owns nothing, so the styled chart must not be used after the
  // loaded chart has let go of its fonts.
  styled.fonts = chart.fonts.get();
  return styled;
}

std::uint64_t source_series(const StyledChart& chart) {
  // A count of 0 stands for not known and falls back to the series in the data. With a count of 6
  // and 4 series in the data the answer is 6; with 0 it is 4. second_axis_state relies on it for
  // its limit.
  return chart.source_series_count != 0 ? chart.source_series_count : chart.data.series.size();
}

}  // namespace chart
