// The chart action catalog: its rows, the rows picked for a target, their captions, groups,
// separators and placement, and a click's command by id.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "catalog_support.h"
#include "chart/catalog.h"
#include "chart/loaded_chart.h"

namespace chart::catalog_tests {
namespace {

using K = ChartKind;
using test::at;
using test::edit;
using test::MenuChart;
using test::row_ids;

// One expected catalog entry. In codes each of the five facts takes one digit, so "23110" reads as
// group 2, kind 3, menu placement 1, on the element toolbar, and no chart toolbar section (0).
struct Fact {
  std::string_view id;
  std::string_view caption;
  std::string_view icon;
  std::string_view codes;  // group, kind, menu placement, element toolbar, chart toolbar section
};

// clang-format off
const std::vector<Fact> facts = {
      {"select_series", "Select the series", "select-series", "00200"},
      {"select_all", "Select all of these", "select-all", "00200"},
      {"select_chart", "Select the chart", "select-chart", "00200"},
      {"fill", "Fill", "fill", "23110"},
      {"outline", "Outline", "outline", "22210"},
      {"label_color", "Label color", "label-color", "33110"},
      {"reset_format", "Reset to the template's look", "reset", "20210"},
      {"delete", "Delete", "delete", "70210"},
      {"hide_label", "Hide the values", "chart-labels", "40100"},
      {"font_bold", "Bold", "bold", "31010"},
      {"font_italic", "Italic", "italic", "31010"},
      {"kind", "Chart type", "chart-type", "12112"},
      {"hundred", "100%", "chart-hundred", "11102"},
      {"pull_out", "Pull out", "pie-pull-out", "61110"},
      {"centre_title", "Centre title", "pie-title", "62102"},
      {"colors", "Colors", "chart-colors", "22101"},
      {"font_color", "Font color", "font-color", "33111"},
      {"font_size", "Font size", "font-size", "34211"},
      {"font_family", "Font", "font", "35111"},
      {"adopt", "Use template style", "chart-adopt", "96101"},
      {"outline_color", "Outline color", "outline-color", "23100"},
      {"fill_style", "Fill style", "fill-style", "22100"},
      {"label_box", "Label box", "label-box", "31100"},
      {"turn_labels", "Turn labels", "names-upright", "31110"},
      {"label_box_color", "Label box color", "label-box", "33100"},
      {"conditional", "Conditional fill", "conditional", "22100"},
      {"conditional_color", "Conditional color", "conditional", "23100"},
      {"gridlines", "Gridlines", "gridlines", "41110"},
      {"connectors", "Connectors", "outline", "22110"},
      {"connector_color", "Connector color", "outline-color", "23100"},
      {"values", "Values", "chart-labels", "41101"},
      {"totals", "Totals", "chart-totals", "41101"},
      {"legend", "Legend", "chart-legend", "42111"},
      {"label_content", "Labels show", "chart-labels", "42110"},
      {"label_format", "Number format", "number", "42110"},
      {"label_text", "Text", "font", "42110"},
      {"restore_text", "Restore", "reset", "40110"},
      {"value_axis", "Value axis", "chart-value-axis", "61102"},
      {"number", "Number", "number", "51002"},
      {"separator", "Thousands separator", "separator", "51002"},
      {"percent", "Percent", "percent", "51002"},
      {"magnitude", "Magnitude", "magnitude", "52102"},
      {"number_format", "Number format", "number", "52102"},
      {"decimals_less", "Fewer decimals", "chart-decimals-less", "50102"},
      {"decimals_more", "More decimals", "chart-decimals-more", "50102"},
      {"gap", "Gap", "chart-gap", "64002"},
      {"category_order", "Category order", "chart-sort", "62112"},
      {"swap", "Swap rows and columns", "chart-swap", "60102"},
      {"keep_plot_width", "Keep plot width", "chart-keep-width", "61110"},
      {"plot_auto", "Fit plot automatically", "chart-plot-auto", "60110"},
      {"order_earlier", "Move series back", "order-earlier", "80110"},
      {"order_later", "Move series forward", "order-later", "80110"},
      {"axis_right", "Move to the right", "axis-right", "60110"},
      {"ticks", "Tick marks", "axis-ticks", "62110"},
      {"axis_title", "Title", "axis-title", "62100"},
      {"second_axis", "Set to right axis", "second-axis", "60100"},
      {"add_break", "Add break", "axis-break", "60200"},
      {"remove_break", "Remove break", "delete", "60210"},
      {"names_upright", "Upright names", "names-upright", "61110"},
      {"add_gap", "Add break", "category-break", "60200"},
      {"remove_gap", "Remove break", "delete", "60210"},
      {"date_axis", "Date axis", "date-axis", "61110"},
      {"date_format", "Date format", "number", "62110"},
      {"date_every", "Names", "axis-ticks", "62110"},
      {"annotate", "Add annotation", "chart-annotate", "70202"},
      {"arrow_mode", "Arrow", "annotate-difference", "72110"},
      {"data", "Edit data", "chart-data", "90202"},
      {"excel", "Open in Excel", "excel", "90100"},
      {"partition", "Add partition", "scatter-partition", "72200"},
      {"size_legend", "Size legend", "scatter-size-legend", "71200"},
      {"shade", "Shade", "fill", "22110"},
      {"marker", "Marker", "scatter-marker", "22110"},
      {"label_first", "First label", "chart-labels", "42200"},
      {"label_second", "Second label", "chart-labels", "42200"},
      {"diameter", "Diameter represents size", "scatter-diameter", "61200"},
      {"trendline", "Trendline", "scatter-trend", "71210"},
      {"move_to_other", "Move to Other Series", "other-series", "80200"},
      {"other_size", "Series in Other", "other-series", "84010"},
      {"remove_other", "Remove Other Series", "delete", "80200"},
};
// clang-format on

std::string codes_of(const ChartAction& a) {
  // The enumerators go in by their numeric value, so reordering one of these enums changes the
  // digits and fails the test even when no action was touched. A value of 10 or more would take
  // two digits and make the string longer than the five in the table.
  std::string codes;
  for (const int v :
       {static_cast<int>(a.group), static_cast<int>(a.kind), static_cast<int>(a.menu_placement),
        a.on_element_toolbar ? 1 : 0, static_cast<int>(a.chart_toolbar_section)})
    codes += std::to_string(v);
  return codes;
}

// Compares by position, so a new action must be added to the table at the same place as in the
// catalog, and both counts raised. The size checks are assertions because the loop indexes both
// lists with the same i.
TEST(ChartCatalog, SeventyNineActionsInOrderWithTheirFacts) {
  const auto catalog = chart_menu_items();
  ASSERT_EQ(catalog.size(), 79u);
  ASSERT_EQ(facts.size(), 79u);
  // Collects the ids seen so far; insert reports false for a repeat, which catches two actions
  // sharing an id.
  std::set<std::string_view> ids;
  for (std::size_t i = 0; i < catalog.size(); ++i) {
    SCOPED_TRACE(facts[i].id);
    EXPECT_EQ(catalog[i].id, facts[i].id);
    EXPECT_EQ(catalog[i].caption, facts[i].caption);
    EXPECT_EQ(catalog[i].icon, facts[i].icon);
    EXPECT_EQ(codes_of(catalog[i]), facts[i].codes);
    EXPECT_TRUE(ids.insert(catalog[i].id).second);
    // The lookup by id has to agree with the catalog's order: the entry at position i must be
    // found at index i.
    EXPECT_EQ(chart_action_index(catalog[i].id), i);
  }
  // An unknown id gives a null pointer. The other tests dereference chart_action(id) directly,
  // which holds only because they pass ids from the table.
  EXPECT_EQ(chart_action("nothing"), nullptr);
}

// Each expected string fixes the exact rows, their order and where a group starts. Adding an
// action to the menu, or moving one between groups, shows up in several of these cases at once.
TEST(ChartCatalog, RowsPickedForATarget) {
  // With the labels off, a point's menu loses the "font_size label_box" group and keeps the rest,
  // as the third and fourth cases show side by side.
  Style hidden;
  hidden.labels = false;
  const MenuChart clustered(K::clustered, Style{});
  const MenuChart unlabelled(K::clustered, hidden);
  const MenuChart waterfall(K::waterfall, Style{});
  MenuChart unadopted(K::clustered, Style{});
  // view() copies this flag into the StyledChart at each call, so setting it after construction is
  // enough.
  unadopted.has_model = false;
  struct Case {
    // Points at one of the charts declared above, which must therefore outlive the table.
    const MenuChart* chart;
    MenuTarget target;
    std::string rows;
  };
  const std::vector<Case> cases = {
      // The rows the toolbar shows for the chart (values, legend, magnitude ...) stay out.
      {&clustered, at(HitTarget::Chart{}),
       "font_size | gridlines | keep_plot_width plot_auto add_break | annotate | data excel"},
      // Fill, kind and label colour are on the element toolbar; the outline always shows.
      {&clustered, at(HitTarget::Series{0}),
       "select_all select_chart | outline outline_color fill_style conditional conditional_color "
       "| font_size label_box | add_break | annotate | data excel"},
      {&clustered, at(HitTarget::Point{0, 1}),
       "select_series select_all select_chart | outline outline_color fill_style conditional "
       "conditional_color | font_size label_box | add_break | annotate | data excel"},
      {&unlabelled, at(HitTarget::Point{0, 1}),
       "select_series select_all select_chart | outline outline_color fill_style conditional "
       "conditional_color | add_break | annotate | data excel"},
      {&clustered, at(HitTarget::Label{0, 1}),
       "select_all select_chart | font_size label_box | hide_label | magnitude decimals_less "
       "decimals_more | annotate | data excel"},
      {&clustered, at(HitTarget::Category{1}),
       "select_all select_chart | outline outline_color fill_style | font_size | add_gap | "
       "annotate | data excel"},
      // A waterfall point selects no series; its chart has no conditional fill.
      {&waterfall, at(HitTarget::Point{0, 1}),
       "select_all select_chart | outline outline_color fill_style | font_size label_box | "
       "annotate | data excel"},
      // Only the data rows for a chart the template has not styled yet.
      {&unadopted, at(HitTarget::Series{0}), "adopt data excel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    EXPECT_EQ(row_ids(chart_menu_rows(c.target, c.chart->view())), c.rows);
  }
}

// Checks what a row shows once it is built for a target: a caption taken from the state where
// there is one, the icon, the hint and the choices. Whether the row would be in the menu at all is
// the previous test's matter.
TEST(ChartCatalog, RowsCarryTheirStateCaptionsAndIcons) {
  Style stacked_style;
  const MenuChart stacked(K::stacked, stacked_style);
  const MenuChart pie(K::pie, Style{}, 1);
  const MenuChart clustered(K::clustered, Style{});
  Style hidden;
  hidden.labels = false;
  const MenuChart unlabelled(K::clustered, hidden);
  // Goes straight to make_menu_row and not through chart_menu_rows, so rows that the menu leaves
  // to the toolbar, such as "values" on the chart, can be examined too. The id has to be in the
  // catalog, since the pointer is dereferenced unchecked.
  const auto row = [](std::string_view id, const MenuTarget& target, const MenuChart& chart) {
    return make_menu_row(*chart_action(id), target, chart.view());
  };
  const MenuTarget chart = at(HitTarget::Chart{});
  // Overrides replace the caption; without one the catalog's stands.
  EXPECT_EQ(row("values", chart, clustered).caption, "Hide the values");
  // The caption names what a click would do, so it flips with the setting: labels shown gives
  // "Hide the values", labels off gives "Show the values".
  EXPECT_EQ(row("values", chart, unlabelled).caption, "Show the values");
  EXPECT_EQ(row("hide_label", at(HitTarget::Label{0, 0}), clustered).caption, "Hide the values");
  EXPECT_EQ(row("hundred", chart, stacked).caption, "Show as shares of 100%");
  EXPECT_EQ(row("pull_out", at(HitTarget::Point{0, 2}), pie).caption, "Pull the slice out");
  // The kind row keeps the catalog's caption and tells the current kind through its icon and hint
  // instead.
  const ChartMenuRow kind = row("kind", chart, stacked);
  EXPECT_EQ(kind.caption, "Chart type");
  EXPECT_EQ(kind.icon, "stacked");
  EXPECT_EQ(kind.state.hint, "Stacked column");
  EXPECT_EQ(kind.kind, ActionKind::choices);
  EXPECT_EQ(kind.group, ActionGroup::chart_type);
  EXPECT_EQ(row("select_all", at(HitTarget::Series{0}), clustered).state.hint, "Ctrl+A");
  EXPECT_EQ(row("data", chart, clustered).state.hint, "Double-click");
  // The value axis's side, the totals and a text typed over a label that has changed since.
  Style axis_style;
  // The axis entries need a chart that shows its value axis. On a bar chart that axis runs
  // horizontally, so the same entry speaks of the top where a column chart speaks of the right.
  axis_style.value_axis = true;
  const MenuTarget value_axis = at(HitTarget::Axis{AxisKind::value});
  EXPECT_EQ(row("axis_right", value_axis, MenuChart(K::clustered, axis_style)).caption,
            "Move to the right");
  EXPECT_EQ(row("axis_right", value_axis, MenuChart(K::bar_clustered, axis_style)).caption,
            "Move to the top");
  EXPECT_EQ(row("totals", chart, stacked).caption, "Show the totals");
  Style typed;
  // The typed text remembers the label text it replaced. Series 0 holds 11 in category 1, which
  // "old text" does not match, so the caption reports a changed value.
  typed.typed = {TypedText{TextAt{TextAt::Label{0, 1}}, "Peak", "old text"}};
  const MenuChart retyped(K::clustered, typed);
  const MenuTarget label = at(HitTarget::Label{0, 1});
  EXPECT_EQ(row("restore_text", label, retyped).caption, "Restore (its value changed)");
  // The command restores this one label: it carries the same series and category as the target.
  EXPECT_EQ(entry_command_by_id("restore_text", label, retyped.view()),
            edit(ChartCommand::TypeText{TextAt{TextAt::Label{0, 1}}, "", ""}));
  // The choices come with the row.
  EXPECT_EQ(row("category_order", chart, clustered).choices.size(), 4u);
}

// The chart's toolbar comes as separate groups, one for each section, while an element's toolbar
// is one group whose divisions are marked by separators on the rows.
TEST(ChartCatalog, ToolbarGroupsAndTheirTextRows) {
  const MenuChart clustered(K::clustered, Style{});
  const auto chart_groups = toolbar_row_groups(at(HitTarget::Chart{}), clustered.view());
  ASSERT_EQ(chart_groups.size(), 2u);
  // Section 1 must come first and section 2 second; an action with section 0 in either group fails
  // here.
  for (const auto& row : chart_groups[0])
    EXPECT_EQ(chart_action(row.id)->chart_toolbar_section, 1) << row.id;
  for (const auto& row : chart_groups[1])
    EXPECT_EQ(chart_action(row.id)->chart_toolbar_section, 2) << row.id;

  const auto series_groups = toolbar_row_groups(at(HitTarget::Series{0}), clustered.view());
  // Asserted before series_groups[0] is read, as the chart gives two groups and a target without
  // rows gives none.
  ASSERT_EQ(series_groups.size(), 1u);
  EXPECT_EQ(row_ids(series_groups[0]),
            "kind | fill outline | label_color font_bold font_italic font_size font_family | "
            "label_content label_format | order_earlier order_later");
  // The text rows one after the other, then nothing.
  TextRowWalk walk(series_groups);
  // The walk picks out the rows of the text group, whose codes start with 3, and passes over those
  // before and after it. "label_content" belongs to group 4, so the walk ends at "font_family".
  // Asking again after the end must still give null.
  std::string texts;
  while (const ChartMenuRow* row = walk.next_text_row())
    texts += std::string(row->id) + " ";
  EXPECT_EQ(texts, "label_color font_bold font_italic font_size font_family ");
  EXPECT_EQ(walk.next_text_row(), nullptr);
  // No rows, no groups.
  MenuChart unadopted(K::clustered, Style{});
  // The same series target that gave one group above gives none once the chart has no model, so
  // callers must not read the first group unchecked.
  unadopted.has_model = false;
  EXPECT_TRUE(toolbar_row_groups(at(HitTarget::Series{0}), unadopted.view()).empty());
}

// An element given a format of its own (its labels' font size "+", a fill) gains "Reset": it
// stands last on the element's toolbar, and every other button keeps its place.
TEST(ChartCatalog, ResetJoinsTheElementToolbarLast) {
  const MenuChart plain(K::clustered, Style{});
  // Pairs the target that is clicked with the element whose format is stored. A click on the
  // single label (0, 1) is governed by the format of all labels of series 0, while a point has a
  // format of its own.
  const std::pair<HitTarget, Element> cases[] = {
      {HitTarget{HitTarget::Label{0, 1}}, Element{Element::Labels{0}}},
      {HitTarget{HitTarget::Series{0}}, Element{Element::Series{0}}},
      {HitTarget{HitTarget::Point{0, 1}}, Element{Element::Point{0, 1}}},
  };
  for (const auto& [target, element] : cases) {
    SCOPED_TRACE(row_ids(toolbar_row_groups(at(target.target), plain.view()).at(0)));
    Style formatted_style;
    // The stored format is empty. An entry for the element is all it takes to bring the reset
    // button in.
    formatted_style.formats = {{element, Format{}}};
    const MenuChart formatted(K::clustered, formatted_style);
    const auto before = toolbar_row_groups(at(target.target), plain.view()).at(0);
    const auto after = toolbar_row_groups(at(target.target), formatted.view()).at(0);
    // The comparison below reads after[i] for each index of before, so the longer list is asserted
    // first. Exactly one row may be added.
    ASSERT_EQ(after.size(), before.size() + 1);
    for (std::size_t i = 0; i < before.size(); ++i)
      EXPECT_EQ(after[i].id, before[i].id) << i;
    EXPECT_EQ(after.back().id, "reset_format");
    // The separator sets the reset button apart from the row that used to be last.
    EXPECT_TRUE(after.back().separator_before);
  }
}

// Runs entries by id alone, the way a click arrives. An entry that is unknown, refused for the
// target or chart, or only opens a submenu must come back as the empty action and not as a
// command.
TEST(ChartCatalog, CommandById) {
  const MenuChart clustered(K::clustered, Style{});
  const MenuChart waterfall(K::waterfall, Style{});
  MenuChart unadopted(K::clustered, Style{});
  unadopted.has_model = false;
  struct Case {
    std::string_view id;
    const MenuChart* chart;
    MenuTarget target;
    MenuAction action;
  };
  // The selecting entries move outward from the hit: point (2, 1) leads to series 2, and a series
  // leads to the chart. Selecting the chart while it is the target has nothing left to do. The
  // data entry is the one that still works for the chart without a model.
  const std::vector<Case> cases = {
      {"select_chart", &clustered, at(HitTarget::Series{1}),
       MenuAction{MenuAction::Select{HitTarget{HitTarget::Chart{}}}}},
      {"select_series", &clustered, at(HitTarget::Point{2, 1}),
       MenuAction{MenuAction::Select{HitTarget{HitTarget::Series{2}}}}},
      {"select_chart", &clustered, at(HitTarget::Chart{}), MenuAction{}},  // does not apply
      {"swap", &clustered, at(HitTarget::Chart{}), edit(ChartCommand::Swap{})},
      {"swap", &waterfall, at(HitTarget::Chart{}), MenuAction{}},  // the family refuses it
      {"swap", &unadopted, at(HitTarget::Chart{}), MenuAction{}},  // not styled yet
      {"data", &unadopted, at(HitTarget::Chart{}), MenuAction{MenuAction::Data{}}},
      {"excel", &clustered, at(HitTarget::Legend{}), MenuAction{MenuAction::OpenInExcel{}}},
      {"select_all", &clustered, at(HitTarget::Axis{AxisKind::value}),
       MenuAction{MenuAction::SelectAll{}}},
      {"no_such_action", &clustered, at(HitTarget::Chart{}), MenuAction{}},
      {"fill", &clustered, at(HitTarget::Series{0}), MenuAction{}},  // opens its submenu
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(entry_command_by_id(c.id, c.target, c.chart->view()), c.action);
  }
}

// Builds the view from a loaded chart and a plot instead of by hand, and checks that the merged
// series and the source count both survive the trip.
TEST(ChartCatalog, StyledChartOfALoadedChart) {
  const MenuChart stacked(K::stacked, Style{}, 5);
  Tag tag;
  tag.kind = K::stacked;
  // The first series that goes into Other. With five series, 0 to 2 stay as they are and 3 and 4
  // are merged, which leaves 3 + 1 = 4 drawn series.
  tag.style.other = 3;
  const LoadedChart loaded =
      build_loaded_chart(stacked.source, tag, test::theme(), 14, std::make_shared<ThemeFonts>());
  // Laid out from the same source and style as the tag, so that the plot and the loaded chart
  // agree on which series are merged.
  const ChartPlot plot = layout_with_other(stacked.source, test::theme(), tag.style, test::sizes());
  const StyledChart styled = styled_chart(loaded, plot);
  EXPECT_TRUE(styled.has_model);
  EXPECT_EQ(styled.data.series.size(), 4u);  // the last two series are drawn as Other
  EXPECT_EQ(source_series(styled), 5u);
  EXPECT_EQ(styled.gap, 50);
  EXPECT_EQ(styled.series.size(), 4u);
  // Other sums series 3 and 4: two of them.
  EXPECT_EQ(make_menu_row(*chart_action("other_size"), at(HitTarget::Series{3}), styled).state.hint,
            "2");
  // Without a tag the chart counts as not styled by the template, even though the plot passed
  // along is a complete one.
  const LoadedChart untagged =
      build_loaded_chart(stacked.source, std::nullopt, test::theme(), 14, nullptr);
  EXPECT_FALSE(styled_chart(untagged, plot).has_model);
}

// Both helpers return a changed item and leave their argument usable: item is passed to with_field
// first and serves twice as a child afterwards.
TEST(ChartCatalog, MenuItemsTakeFieldsAndChildren) {
  ChartMenuItem item;
  item.text = "Weight";
  item.value = "old";
  EditField field;
  field.text = "1.5";
  const ChartMenuItem with = with_field(item, field);
  // Attaching a field also replaces the item's value with the field's text, so "old" is gone.
  EXPECT_EQ(with.value, "1.5");
  EXPECT_EQ(with.field, field);
  // Only the children are set; the text stays with the parent.
  const ChartMenuItem parent = with_items(with, {item, item});
  EXPECT_EQ(parent.children.size(), 2u);
  EXPECT_EQ(parent.text, "Weight");
}

}  // namespace
}  // namespace chart::catalog_tests
