// The operations of the element, number, layout, series, date and data entries of the action
// catalog, and the menus they share: number formats, line styles, fill styles and colour rules.
#include <gtest/gtest.h>

#include <string>

#include "catalog_support.h"
#include "chart/catalog.h"

namespace chart::element_entries_tests {
namespace {

using K = ChartKind;
using test::at;
using test::edit;
using test::MenuChart;

const ChartAction& action(std::string_view id) {
  const ChartAction* found = chart_action(id);
  if (found == nullptr) ADD_FAILURE() << "no action " << id;
  return found != nullptr ? *found : chart_menu_items().front();
}

bool applies(std::string_view id, const MenuTarget& target, const MenuChart& chart) {
  return action(id).applies(target, chart.view());
}
EntryState state(std::string_view id, const MenuTarget& target, const MenuChart& chart) {
  return action(id).state(target, chart.view());
}
MenuAction command(std::string_view id, const MenuTarget& target, const MenuChart& chart) {
  return action(id).command(target, chart.view());
}
std::vector<ChartMenuItem> items(std::string_view id, const MenuTarget& target,
                                 const MenuChart& chart) {
  return action(id).choices(target, chart.view());
}

// "text=value*" per item: * checked, ~ disabled.
std::string item_texts(const std::vector<ChartMenuItem>& list) {
  std::string out;
  for (const auto& item : list) {
    if (!out.empty()) out += item.separator_before ? " | " : ", ";
    out += item.text;
    if (!item.value.empty()) out += "=" + item.value;
    if (item.checked) out += "*";
    if (!item.enabled) out += "~";
  }
  return out;
}

Style with(auto change) {
  Style style;
  change(style);
  return style;
}

const MenuTarget chart = at(HitTarget::Chart{});

TEST(ElementEntries, GapMagnitudeAndDecimals) {
  const MenuChart clustered(K::clustered, Style{});
  EXPECT_EQ(state("gap", chart, clustered).hint, "80%");
  const auto gap_at = [](std::int32_t g) {
    return MenuChart(K::clustered, with([&](Style& s) { s.gap = g; }));
  };
  EXPECT_EQ(item_texts(items("gap", chart, gap_at(0))), "Narrower gaps~, Wider gaps");
  EXPECT_EQ(items("gap", chart, gap_at(0))[1].action, edit(ChartCommand::Gap{10}));
  EXPECT_EQ(items("gap", chart, gap_at(295))[1].action, edit(ChartCommand::Gap{300}));
  EXPECT_EQ(item_texts(items("gap", chart, gap_at(300))), "Narrower gaps, Wider gaps~");
  EXPECT_FALSE(applies("gap", chart, MenuChart(K::line, Style{})));

  const MenuChart hundred(K::stacked100, with([](Style& s) { s.magnitude = Magnitude::millions; }));
  EXPECT_EQ(item_texts(items("magnitude", chart, hundred)),
            "Percent=×10⁻²~, No magnitude=×1, Thousands=×10³, Millions=×10⁶*, Billions=×10⁹");
  EXPECT_EQ(items("magnitude", chart, hundred)[2].action,
            edit(ChartCommand::Magnitude{Magnitude::thousands}));

  const MenuChart three(K::clustered, with([](Style& s) { s.decimals = 3; }));
  const MenuChart none(K::clustered, Style{});
  const MenuChart hidden(K::clustered, with([](Style& s) { s.labels = false; }));
  EXPECT_EQ(command("decimals_more", chart, three), edit(ChartCommand::Decimals{3}));
  EXPECT_EQ(command("decimals_less", chart, none), edit(ChartCommand::Decimals{0}));
  struct Case {
    std::string_view id;
    const MenuChart* chart;
    std::string_view text;
    bool enabled;
  };
  for (const Case& c :
       std::vector<Case>{{"decimals_less", &none, "No decimals left", false},
                         {"decimals_less", &three, "No decimals left", true},
                         {"decimals_more", &three, "That's the most", false},
                         {"decimals_more", &none, "That's the most", true},
                         {"decimals_less", &hidden, "Show the values first", false},
                         {"decimals_more", &hidden, "Show the values first", false}}) {
    const EntryState s = state(c.id, chart, *c.chart);
    EXPECT_EQ(s.text3, c.text) << c.id;
    EXPECT_EQ(s.enabled, c.enabled) << c.id;
  }
  EXPECT_TRUE(applies("decimals_less", at(HitTarget::Label{0, 0}), none));
  EXPECT_FALSE(applies("decimals_less", at(HitTarget::Series{0}), none));

  // The chart's number format: not for points charts nor hidden labels.
  EXPECT_TRUE(applies("number_format", chart, none));
  EXPECT_FALSE(applies("number_format", chart, hidden));
  EXPECT_FALSE(applies("number_format", chart, MenuChart(K::scatter, Style{})));
}

TEST(ElementEntries, LayoutEntries) {
  const MenuChart automatic(K::clustered, Style{});
  const MenuChart by_hand(K::clustered, with([](Style& s) {
                            s.layout.plot = Margins{10, 20, 30, 40};
                          }));
  EXPECT_FALSE(applies("swap", chart, MenuChart(K::waterfall, Style{})));
  EXPECT_FALSE(applies("swap", at(HitTarget::Plot{}), automatic));
  EXPECT_EQ(state("swap", chart, automatic).text3,
            "Series become categories and categories series.");
  // Fitting the plot: only a plot laid out by hand.
  EXPECT_FALSE(state("plot_auto", chart, automatic).enabled);
  EXPECT_EQ(command("plot_auto", chart, automatic), MenuAction{});
  EXPECT_TRUE(state("plot_auto", chart, by_hand).enabled);
  EXPECT_EQ(command("plot_auto", chart, by_hand), edit(ChartCommand::Layout{Layout{}}));
  // Keeping the width keeps a plot laid out by hand.
  Layout kept = by_hand.style.layout;
  kept.keep_plot_width = true;
  EXPECT_EQ(command("keep_plot_width", at(HitTarget::Plot{}), by_hand),
            edit(ChartCommand::Layout{kept}));
  MenuChart unadopted(K::clustered, Style{});
  unadopted.has_model = false;
  EXPECT_FALSE(applies("keep_plot_width", chart, unadopted));

  // Category order: the current one checked, each keeps its command.
  const MenuChart largest(K::clustered,
                          with([](Style& s) { s.axes.order = CategorySort::largest; }));
  EXPECT_EQ(state("category_order", chart, largest).hint, "Largest first");
  EXPECT_EQ(item_texts(items("category_order", chart, largest)),
            "Datasheet order, Reverse datasheet order, Largest first*, Smallest first");
  EXPECT_EQ(items("category_order", chart, largest)[2].action,
            edit(ChartCommand::CategoryOrder{CategorySort::largest}));
}

TEST(ElementEntries, SeriesOrderAndTheOtherSeries) {
  const auto other_at = [](K kind, std::uint64_t a) {
    return MenuChart(kind, with([&](Style& s) { s.other = a; }), 6);
  };
  const MenuChart stacked = other_at(K::stacked, 3);  // four series drawn, the fourth is Other
  const MenuChart clustered = other_at(K::clustered, 3);
  const auto enabled = [](std::string_view id, std::uint64_t series, const MenuChart& c) {
    return state(id, at(HitTarget::Series{series}), c).enabled;
  };
  EXPECT_FALSE(enabled("order_earlier", 0, stacked));
  EXPECT_TRUE(enabled("order_later", 1, stacked));
  EXPECT_FALSE(enabled("order_later", 2, stacked));
  EXPECT_FALSE(enabled("order_earlier", 3, stacked));
  EXPECT_EQ(command("order_later", at(HitTarget::Point{1, 0}), stacked),
            edit(ChartCommand::Order{1, true}));
  EXPECT_EQ(command("order_later", at(HitTarget::Series{2}), stacked), MenuAction{});
  EXPECT_TRUE(enabled("order_later", 4, clustered));  // no Other series is formed
  EXPECT_FALSE(applies("order_later", at(HitTarget::Series{0}), MenuChart(K::stacked, {}, 1)));

  const MenuTarget other = at(HitTarget::Series{3});
  EXPECT_TRUE(applies("other_size", other, stacked));
  EXPECT_FALSE(applies("other_size", at(HitTarget::Series{2}), stacked));
  EXPECT_FALSE(applies("other_size", other, clustered));
  EXPECT_EQ(state("other_size", other, stacked).hint, "3");
  EXPECT_EQ(item_texts(items("other_size", other, stacked)),
            "Fewer series in Other, More series in Other");
  EXPECT_EQ(items("other_size", other, stacked)[0].action, edit(ChartCommand::Other{4}));
  EXPECT_EQ(items("other_size", other, stacked)[1].action, edit(ChartCommand::Other{2}));
  EXPECT_EQ(item_texts(items("other_size", at(HitTarget::Series{1}), other_at(K::stacked, 1))),
            "Fewer series in Other, More series in Other~");
  EXPECT_EQ(item_texts(items("other_size", at(HitTarget::Series{5}), other_at(K::stacked, 5))),
            "Fewer series in Other~, More series in Other");
  EXPECT_EQ(command("remove_other", other, stacked), edit(ChartCommand::Other{std::nullopt}));

  // Moving a series into Other: stacked kinds, below the Other series, two series at least.
  EXPECT_EQ(command("move_to_other", at(HitTarget::Series{1}), stacked),
            edit(ChartCommand::MoveToOther{{1}}));
  EXPECT_FALSE(applies("move_to_other", at(HitTarget::Series{3}), stacked));
  EXPECT_FALSE(applies("move_to_other", at(HitTarget::Series{0}),
                       MenuChart(K::stacked, with([](Style& s) { s.other = 1; }), 2)));
  EXPECT_FALSE(applies("move_to_other", at(HitTarget::Series{0}), clustered));
}

TEST(ElementEntries, KindHundredPullOutAndLegend) {
  EXPECT_FALSE(applies("hundred", chart, MenuChart(K::clustered, Style{})));
  const MenuChart stacked(K::stacked, Style{});
  const MenuChart hundred(K::stacked100, Style{});
  EXPECT_EQ(command("hundred", chart, stacked), edit(ChartCommand::Kind{K::stacked100}));
  EXPECT_EQ(command("hundred", chart, hundred), edit(ChartCommand::Kind{K::stacked}));
  EXPECT_TRUE(state("hundred", chart, hundred).pressed);
  EXPECT_EQ(state("hundred", chart, hundred).label, "Show the values as they are");

  const MenuChart pie(K::pie, with([](Style& s) { s.pie.out = {2, 7}; }), 1, 9);
  Pie added = pie.style.pie;
  added.out = {2, 5, 7};
  Pie removed = pie.style.pie;
  removed.out = {2};
  EXPECT_EQ(command("pull_out", at(HitTarget::Point{0, 5}), pie), edit(ChartCommand::Pie{added}));
  EXPECT_EQ(command("pull_out", at(HitTarget::Point{0, 7}), pie), edit(ChartCommand::Pie{removed}));
  EXPECT_EQ(state("pull_out", at(HitTarget::Point{0, 7}), pie).label, "Put the slice back");
  EXPECT_FALSE(applies("pull_out", at(HitTarget::Series{0}), pie));
  EXPECT_EQ(state("pull_out", at(HitTarget::Series{0}), pie).label, "Pull the slice out");

  // The legend toggle.
  const auto legend = [](K kind, std::size_t series, std::optional<LegendPlace> stored) {
    return command("legend", chart,
                   MenuChart(kind, with([&](Style& s) { s.legend = stored; }), series));
  };
  const auto place = [](LegendPlace p) { return edit(ChartCommand::Legend{p}); };
  EXPECT_EQ(legend(K::stacked, 2, std::nullopt), place(LegendPlace::top));
  EXPECT_EQ(legend(K::stacked, 2, LegendPlace::top), place(LegendPlace::hidden));
  EXPECT_EQ(legend(K::stacked, 2, LegendPlace::hidden), place(LegendPlace::top));
  EXPECT_EQ(legend(K::clustered, 1, std::nullopt), place(LegendPlace::top));
  EXPECT_EQ(legend(K::pie, 1, LegendPlace::top), place(LegendPlace::hidden));
  EXPECT_EQ(legend(K::clustered, 2, LegendPlace::beside), place(LegendPlace::hidden));
  EXPECT_FALSE(applies("legend", chart, MenuChart(K::waterfall, Style{})));
}

TEST(ElementEntries, SwatchesSelectionAndData) {
  const MenuChart clustered(K::clustered, Style{});
  const MenuChart empty(K::clustered, Style{}, 0);
  EXPECT_FALSE(state("colors", chart, empty).swatch);
  EXPECT_EQ(state("colors", chart, clustered).swatch, clustered.plot.series_looks[0].rgb);
  EXPECT_EQ(state("font_color", chart, clustered).swatch, (Rgb{38, 38, 38}));
  Format red_text;
  red_text.font = Font{};
  red_text.font->color = Paint{6, 0};
  const MenuChart coloured(K::clustered, with([&](Style& s) {
                             s.formats = {{Element{Element::Axis{AxisKind::value}}, red_text}};
                           }));
  EXPECT_EQ(state("font_color", at(HitTarget::Axis{AxisKind::value}), coloured).swatch,
            coloured.plot.series_looks[1].rgb);
  EXPECT_EQ(state("fill", at(HitTarget::Series{1}), clustered).swatch,
            clustered.plot.series_looks[1].rgb);
  EXPECT_FALSE(applies("font_color", at(HitTarget::Series{0}), clustered));
  EXPECT_TRUE(applies("font_color", at(HitTarget::Axis{AxisKind::value}), clustered));

  EXPECT_FALSE(applies("select_series", at(HitTarget::Point{0, 0}), MenuChart(K::waterfall, {})));
  EXPECT_FALSE(applies("select_all", chart, clustered));
  EXPECT_TRUE(applies("select_chart", Element::Gridlines{}, clustered));
  EXPECT_EQ(state("select_chart", at(HitTarget::Legend{}), clustered).hint, "Esc");
  EXPECT_EQ(command("data", at(HitTarget::Gap{0}), clustered), MenuAction{MenuAction::Data{}});

  // The text entries: labels only while shown, annotations inside the list, no breaks.
  const MenuChart hidden(K::clustered, with([](Style& s) { s.labels = false; }));
  EXPECT_FALSE(applies("font_bold", at(HitTarget::Label{0, 0}), hidden));
  EXPECT_TRUE(applies("font_bold", at(HitTarget::Label{0, 0}), clustered));
  EXPECT_FALSE(applies("font_size", at(HitTarget::Annotation{0}), clustered));
  EXPECT_FALSE(applies("font_size", at(HitTarget::Break{}), clustered));
  EXPECT_TRUE(applies("font_size", at(HitTarget::Legend{}), clustered));
}

TEST(ElementEntries, FillStylesRulesAndLines) {
  using E = Element;
  const MenuChart clustered(K::clustered, Style{});
  EXPECT_EQ(item_texts(items("fill_style", at(HitTarget::Series{0}), clustered)),
            "Solid=Actual*, Outlined=Plan, budget, Hatched=Forecast");
  Format hatched;
  hatched.fill_style = FillStyle::hatched;
  EXPECT_EQ(items("fill_style", at(HitTarget::Series{0}), clustered)[2].action,
            edit(ChartCommand::Format{E{E::Series{0}}, hatched}));
  // A category stands for its point in every series.
  const auto each = items("fill_style", at(HitTarget::Category{1}), clustered)[2].action;
  const auto& commands =
      std::get<ChartCommand::Each>(std::get<MenuAction::Edit>(each.action).command.command);
  EXPECT_EQ(commands.commands.size(), 3u);

  // Colour rules: an under rule at 0 on series 1 reads as "Negative".
  Format rule;
  rule.rule = Rule{false, 0, Paint{9, 0}};
  const MenuChart negative(K::clustered, with([&](Style& s) {
                             s.formats = {{E{E::Series{1}}, rule}};
                           }));
  EXPECT_EQ(item_texts(items("conditional", at(HitTarget::Series{1}), negative)),
            "Negative*, Over, Under | No conditional fill");
  EXPECT_EQ(item_texts(items("conditional", at(HitTarget::Series{0}), negative)),
            "Negative, Over, Under | No conditional fill~");
  const auto over = items("conditional", at(HitTarget::Series{1}), negative)[1];
  ASSERT_TRUE(over.field);
  EXPECT_EQ(over.field->target, (EditTarget{EditTarget::RuleValue{1, true, Paint{9, 0}, 1}}));
  EXPECT_TRUE(items("conditional", at(HitTarget::Series{0}), MenuChart(K::line, {})).empty());
  // A new rule takes the first accent no series is drawn with; Accent 2 when all six are taken.
  const auto new_rule_paint = [](std::size_t series) {
    const auto negative =
        items("conditional", at(HitTarget::Series{0}), MenuChart(K::clustered, {}, series))[0];
    const auto& format = std::get<ChartCommand::Format>(
        std::get<MenuAction::Edit>(negative.action.action).command.command);
    return format.format.rule->paint;
  };
  EXPECT_EQ(new_rule_paint(3), (Paint{8, 0}));
  EXPECT_EQ(new_rule_paint(6), (Paint{6, 0}));

  // Lines: a dashed line without a weight is given three quarters of a point.
  const auto lines = items("outline", at(HitTarget::Series{0}), clustered);
  EXPECT_EQ(item_texts(lines),
            "No line, Hairline=½ pt, Thin=1 pt, Thick=2 pt | Solid, Dashed, Dotted | Weight");
  Format dashed;
  dashed.line = Line{std::nullopt, 0.75F, Dash::dash};
  EXPECT_EQ(lines[5].action, edit(ChartCommand::Format{E{E::Series{0}}, dashed}));
  ASSERT_TRUE(lines[7].field);
  EXPECT_EQ(lines[7].field->target, (EditTarget{EditTarget::LineWeight{E{E::Series{0}}}}));
  EXPECT_EQ(items("connectors", chart, MenuChart(K::waterfall, {}))[0].text, "No connectors");
}

TEST(ElementEntries, DatesTrendsAndRemovingAGap) {
  EXPECT_EQ(command("remove_gap", at(HitTarget::Gap{2}), MenuChart(K::clustered, {})),
            edit(ChartCommand::CategoryBreak{2, false}));
  const auto every = [](std::optional<DateStep> step) {
    return state("date_every", at(HitTarget::Axis{AxisKind::category}),
                 MenuChart(K::clustered, with([&](Style& s) { s.axes.date.every = step; })))
        .hint;
  };
  EXPECT_EQ(every(std::nullopt), "Each date");
  EXPECT_EQ(every(DateStep{1, DateUnit::weeks}), "Each week");
  EXPECT_EQ(every(DateStep{3, DateUnit::months}), "Each quarter");
  EXPECT_EQ(every(DateStep{2, DateUnit::years}), "Every 2 years");

  // Trendlines: removing the group's keeps the one through every point; adding appends.
  const MenuChart scatter(K::scatter, with([](Style& s) {
                            s.scatter.trends = {Trend{std::nullopt}, Trend{2}};
                          }));
  Scatter without_group = scatter.style.scatter;
  without_group.trends = {Trend{std::nullopt}};
  EXPECT_EQ(command("trendline", at(HitTarget::Series{2}), scatter),
            edit(ChartCommand::Scatter{without_group}));
  EXPECT_EQ(state("trendline", at(HitTarget::Series{2}), scatter).label,
            "Remove the group's trendline");
  Scatter added = scatter.style.scatter;
  added.trends.push_back(Trend{1});
  EXPECT_EQ(command("trendline", at(HitTarget::Point{1, 0}), scatter),
            edit(ChartCommand::Scatter{added}));
  EXPECT_EQ(state("trendline", chart, scatter).label, "Remove the trendline through every point");
  EXPECT_EQ(command("trendline", at(HitTarget::Legend{}), scatter), MenuAction{});
}

TEST(ElementEntries, DateAxisEntries) {
  MenuChart months(K::clustered, Style{}, 2, 3);
  months.data.categories = {"2024-01-01", "2024-02-01", "2024-03-01"};
  const MenuTarget category = at(HitTarget::Category{0});
  const MenuTarget axis = at(HitTarget::Axis{AxisKind::category});
  EXPECT_TRUE(applies("date_axis", category, months));
  EXPECT_TRUE(applies("date_format", axis, months));
  EXPECT_FALSE(applies("date_format", at(HitTarget::Axis{AxisKind::value}), months));
  EXPECT_TRUE(state("date_axis", axis, months).pressed);
  EXPECT_EQ(state("date_format", axis, months).hint, "Jan 24");
  EXPECT_EQ(item_texts(items("date_format", axis, months)),
            "2024, '24, Jan 24*, Jan 2024, Jan, 31 Jan, 31 Jan 24, 1/31/2024");
  DateAxis off;
  off.off = true;
  EXPECT_EQ(command("date_axis", axis, months), edit(ChartCommand::DateAxis{off}));
  // Switched off: the switch stays, the format and the names go.
  MenuChart switched(K::clustered, with([](Style& s) { s.axes.date.off = true; }), 2, 3);
  switched.data.categories = months.data.categories;
  EXPECT_TRUE(applies("date_axis", axis, switched));
  EXPECT_FALSE(applies("date_format", axis, switched));
  EXPECT_FALSE(applies("date_every", axis, switched));
  // Categories that are no dates, or a chart without a model: none of them.
  EXPECT_FALSE(applies("date_axis", axis, MenuChart(K::clustered, {})));
  months.has_model = false;
  EXPECT_FALSE(applies("date_axis", axis, months));
}

TEST(ElementEntries, NumberFormatMenus) {
  using E = Element;
  const MenuChart plain(K::clustered, Style{});
  // The sample in a field, the four sign forms, the current one checked and without a command.
  const auto chart_rows = items("number_format", chart, plain);
  EXPECT_EQ(item_texts(chart_rows), "Format=1 | 1*, \u20131, (1), +1");
  ASSERT_TRUE(chart_rows[0].field);
  EXPECT_EQ(chart_rows[0].field->target,
            (EditTarget{EditTarget::NumberSample{EditTarget::NumberSample::Scope::chart, 0}}));
  EXPECT_EQ(chart_rows[1].action, MenuAction{});
  EXPECT_TRUE(std::holds_alternative<MenuAction::Edit>(chart_rows[4].action.action));
  Format own;
  own.signs = Signs{false, Negatives::brackets, "", ""};
  const MenuChart labelled(K::clustered, with([&](Style& s) {
                             s.formats = {{E{E::Labels{1}}, own}};
                           }));
  // Labels with signs of their own may go back to the chart's; the others have no such row.
  const auto own_rows = items("label_format", at(HitTarget::Label{1, 0}), labelled);
  EXPECT_EQ(item_texts(own_rows), "Format=(1) | 1, \u20131, (1)*, +1 | Same as the chart");
  EXPECT_EQ(own_rows.back().action, edit(ChartCommand::Unset{E{E::Labels{1}}, FormatField::signs}));
  EXPECT_EQ(item_texts(items("label_format", at(HitTarget::Label{0, 0}), labelled)),
            "Format=1 | 1*, \u20131, (1), +1");
}

}  // namespace
}  // namespace chart::element_entries_tests
