/*
 * Checks the shade, marker and first-label rows of the chart's action catalog, and the cells laid
 * out for a scatter family sheet. A row is looked up by its id and then asked, over a context of
 * data, style and hit target, whether it is shown, what value it displays and which choices it
 * offers. Choices are followed through to the edit command they carry, so the tests cover what a
 * click would change as well as what the menu says. Contexts are built afresh in each test, and no
 * test depends on another.
 */
#include <cmath>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "chart/catalog.h"
#include "chart/scatter_menu.h"

namespace chart {
namespace {

// A scatter row of the action catalog, asked over a menu context.
struct Row {
  // Refers to the catalog's own entry, which has to outlive this Row.
  const ChartAction& action;
  std::string_view label;
  std::string_view icon;

  // The plot is static so that it is still there after the return, should the StyledChart refer to
  // it. It is empty and shared by every call.
  static StyledChart chart_of(const MenuContext& context) {
    static const ChartPlot plot{};
    return StyledChart{context.data, context.style, plot};
  }
  bool shown(const MenuContext& context) const {
    return action.applies(context.target, chart_of(context));
  }
  std::string value(const MenuContext& context) const {
    return action.state(context.target, chart_of(context)).hint;
  }
  std::vector<ChartMenuItem> submenu(const MenuContext& context) const {
    return action.choices(context.target, chart_of(context));
  }
  MenuAction command(const MenuContext& context) const {
    return action.command(context.target, chart_of(context));
  }
};

// Throws on an unknown id, because a Row binds a reference to the action and a null pointer must
// not be dereferenced.
Row row(std::string_view id) {
  const ChartAction* action = chart_action(id);
  if (action == nullptr) throw std::runtime_error("no row");
  return Row{*action, action->caption, action->icon};
}

// Builds two points per series, with the per-point lists of the scatter block matching the two
// categories. That block is filled in whatever the kind, so a test that wants a chart without one
// has to reset it.
ChartData scatter_data(std::size_t series_count, ChartKind kind = ChartKind::scatter) {
  ChartData data;
  data.kind = kind;
  data.categories = {"a", "b"};
  for (std::size_t s = 0; s < series_count; ++s) {
    data.series.push_back({"S" + std::to_string(s), {1.0, 2.0}});
  }
  data.scatter = ScatterData{{3.0, 4.0}, {}, {0, 0}, {"", ""}};
  return data;
}

TEST(ScatterMenu, RowsCarryTheirIdentity) {
  EXPECT_EQ(row("shade").label, "Shade");
  EXPECT_EQ(row("shade").icon, "fill");
  EXPECT_EQ(row("marker").label, "Marker");
  EXPECT_EQ(row("marker").icon, "scatter-marker");
  EXPECT_EQ(row("label_first").label, "First label");
  EXPECT_EQ(row("label_first").icon, "chart-labels");
  // None of them gives a command of its own: a click opens the submenu.
  const ChartData data = scatter_data(2);
  const Style style;
  for (const std::string_view id : {"shade", "marker", "label_first"}) {
    EXPECT_EQ(row(id).action.kind, ActionKind::choices) << id;
    EXPECT_TRUE(std::holds_alternative<MenuAction::Nothing>(
        row(id).command({data, style, HitTarget{HitTarget::Series{0}}}).action))
        << id;
  }
}

TEST(ScatterMenu, MarkerValueAndChoice) {
  const ChartData data = scatter_data(11);
  Style plain;
  // With no marker list, series 3 takes marker 3 of the 7 in the cycle.
  EXPECT_EQ(row("marker").value({data, plain, HitTarget{HitTarget::Series{3}}}), "Triangle");

  Style style;
  // The list is shorter than the series count on purpose: series 10 lies beyond it and falls back
  // to the cycle.
  style.scatter.markers = {Marker::dash, Marker::square, Marker::plus};
  const MenuContext context{data, style, HitTarget{HitTarget::Point{10, 1}}};
  EXPECT_EQ(row("marker").value(context), "Triangle");  // 10 mod 7, beyond the list
  const auto items = row("marker").submenu(context);
  ASSERT_EQ(items.size(), 7U);
  EXPECT_EQ(items[4].text, "Cross");
  EXPECT_TRUE(items[3].checked);
  EXPECT_FALSE(items[4].checked);
  // Choosing a marker for series 10 grows the list from 3 entries to 11. Entries 0 to 2 are kept,
  // 3 to 9 are filled with the marker that the cycle already gave them so that no other series
  // changes its look, and only entry 10 gets the new one.
  const auto& edit = std::get<MenuAction::Edit>(items[4].action.action);
  const auto& markers = std::get<ChartCommand::Scatter>(edit.command.command).scatter.markers;
  ASSERT_EQ(markers.size(), 11U);
  EXPECT_EQ(markers[0], Marker::dash);
  EXPECT_EQ(markers[2], Marker::plus);
  for (std::size_t s = 3; s < 10; ++s)
    EXPECT_EQ(markers[s], static_cast<Marker>(s % 7)) << s;
  EXPECT_EQ(markers[10], Marker::x);
}

TEST(ScatterMenu, ShadeSidesFollowTheDrawingDirection) {
  const ChartData data = scatter_data(1);
  struct Case {
    NumberPair from, to;
    Shade shade;
    std::string_view value;
  };
  // A side is stored relative to the direction of drawing but named as seen on the chart. A line
  // from (5, 1) to (1, 1) runs leftwards, so its left hand points down and reads "Below"; drawn
  // rightwards, left reads "Above". Upright lines read "Left" or "Right".
  const Case cases[] = {
      {{5, 1}, {1, 1}, Shade::left, "Below"},  {{1, 1}, {5, 2}, Shade::left, "Above"},
      {{1, 1}, {5, 1}, Shade::right, "Below"}, {{1, 1}, {1, 5}, Shade::left, "Left"},
      {{1, 5}, {1, 1}, Shade::left, "Right"},  {{1, 1}, {5, 1}, Shade::none, "None"},
  };
  for (const auto& c : cases) {
    Style style;
    style.annotations.push_back({Annotation::Partition{c.from, c.to, c.shade}});
    EXPECT_EQ(row("shade").value({data, style, HitTarget{HitTarget::Annotation{0}}}), c.value);
  }

  Style style;
  // Takes index 0, so the partition is at index 1 and the command below has to carry that
  // position.
  style.annotations.push_back({Annotation::Totals{}});
  style.annotations.push_back({Annotation::Partition{{5, 1}, {1, 1}, Shade::right}});
  const MenuContext context{data, style, HitTarget{HitTarget::Annotation{1}}};
  const auto items = row("shade").submenu(context);
  ASSERT_EQ(items.size(), 3U);
  EXPECT_EQ(items[0].text, "None");
  EXPECT_EQ(items[1].text, "Below");
  EXPECT_EQ(items[2].text, "Above");
  EXPECT_FALSE(items[0].checked);
  // Drawn leftwards, the right hand points up, so the checked choice is "Above".
  EXPECT_TRUE(items[2].checked);
  const auto& edit = std::get<MenuAction::Edit>(items[0].action.action);
  // The command replaces the annotation as a whole: the end points are repeated unchanged and only
  // the shade differs.
  const ChartCommand::Replace expected{
      Annotation{Annotation::Partition{{5, 1}, {1, 1}, Shade::none}}, 1};
  EXPECT_EQ(std::get<ChartCommand::Replace>(edit.command.command), expected);
  // Annotation 0 is a totals annotation, which has no sides to choose from.
  EXPECT_TRUE(row("shade").submenu({data, style, HitTarget{HitTarget::Annotation{0}}}).empty());
}

TEST(ScatterMenu, Visibility) {
  const ChartData scatter = scatter_data(2);
  const ChartData bubble = scatter_data(2, ChartKind::bubble);
  ChartData columns = scatter_data(2, ChartKind::clustered);
  columns.scatter.reset();
  Style style;
  style.annotations.push_back({Annotation::Totals{}});
  style.annotations.push_back({Annotation::Partition{{0, 0}, {1, 1}, Shade::none}});
  const HitTarget series1{HitTarget::Series{1}};
  // One past the end, as the data holds series 0 and 1. The marker row must be hidden for it.
  const HitTarget series2{HitTarget::Series{2}};
  const HitTarget point{HitTarget::Point{1, 0}};
  const HitTarget chart{HitTarget::Chart{}};
  const HitTarget legend{HitTarget::Legend{}};

  EXPECT_TRUE(row("marker").shown({scatter, style, series1}));
  EXPECT_TRUE(row("marker").shown({scatter, style, point}));
  EXPECT_FALSE(row("marker").shown({scatter, style, series2}));
  EXPECT_FALSE(row("marker").shown({bubble, style, series1}));
  EXPECT_FALSE(row("marker").shown({scatter, style, chart}));

  EXPECT_TRUE(row("shade").shown({scatter, style, HitTarget{HitTarget::Annotation{1}}}));
  EXPECT_FALSE(row("shade").shown({scatter, style, HitTarget{HitTarget::Annotation{0}}}));
  EXPECT_FALSE(row("shade").shown({scatter, style, HitTarget{HitTarget::Annotation{2}}}));

  // The first-label row belongs to the chart as a whole, so it appears on all these targets, even
  // the series index out of range, as long as the chart is of a scatter kind.
  for (const MenuTarget& target : {MenuTarget{chart}, MenuTarget{series2}, MenuTarget{point},
                                   MenuTarget{Element::Gridlines{}}}) {
    EXPECT_TRUE(row("label_first").shown({bubble, style, target}));
    EXPECT_FALSE(row("label_first").shown({columns, style, target}));
  }
  EXPECT_FALSE(row("label_first").shown({scatter, style, legend}));

  EXPECT_EQ(row("label_first").value({scatter, style, chart}), "Label");
  style.scatter.labels[0] = LabelColumn::y;
  EXPECT_EQ(row("label_first").value({scatter, style, chart}), "Y value");
  // Clearing the entry does not bring back the start: it reads "None", where the untouched style
  // read "Label".
  style.scatter.labels[0].reset();
  EXPECT_EQ(row("label_first").value({scatter, style, chart}), "None");
}

TEST(ScatterMenu, FamilySheetForDataAlone) {
  ChartData data = scatter_data(2);
  // The two points fall into different groups. The first has its x of 3.0 cached in column 6,
  // while its formula in column 8 caches NaN. NaN is unequal to itself, hence isnan.
  data.scatter->groups = {0, 1};
  const SheetCells cells = scatter_family_sheet(data);
  // One header row and one row for each of the two points.
  ASSERT_EQ(cells.rows.size(), 3U);
  ASSERT_EQ(cells.rows[0].size(), 12U);
  EXPECT_EQ(cells.data_width, 5U);
  EXPECT_EQ(cells.rows[0][6], SheetCell{SheetText{"S0 X"}});
  EXPECT_EQ(cells.rows[1][1], SheetCell{SheetNumber{3.0}});
  const auto& own = std::get<NumberFormula>(cells.rows[1][6]);
  EXPECT_EQ(own.cached, 3.0);
  EXPECT_TRUE(std::isnan(std::get<NumberFormula>(cells.rows[1][8]).cached));
}

}  // namespace
}  // namespace chart
