// The kind and data preparations, the chart record the toolbar works on, and the chart look.
#include <gtest/gtest.h>

#include "chart/facts.h"
#include "chart/family.h"
#include "chart/interpreter.h"
#include "chart/layout.h"
#include "chart/testing/fake_host.h"

namespace chart {
namespace {

using testing::FakeHost;

// The category sums are 5, 9, 9 and 1. C and D have no value for West, so operations on this data
// also meet missing entries. The kind is just stored: a waterfall made here has no totals.
ChartData four_series(ChartKind kind) {
  ChartData data;
  data.kind = kind;
  data.categories = {"North", "South", "East", "West"};
  data.series = {{"A", {1.0, 4.0, 4.0, 0.5}},
                 {"B", {2.0, 3.0, 3.0, 0.5}},
                 {"C", {1.0, 1.0, 1.0, std::nullopt}},
                 {"D", {1.0, 1.0, 1.0, std::nullopt}}};
  return data;
}

std::vector<std::string> names(const ChartData& data) {
  std::vector<std::string> out;
  for (const ChartSeries& s : data.series)
    out.push_back(s.name);
  return out;
}

// Changes data and style in place, so several calls on the same pair build on each other. A
// refused command shows up as both being left as they were, since nothing is returned.
void prepare(ChartData& data, Style& style, ChartCommand::Variant command) {
  prepare_command(data, style, ChartCommand{std::move(command)});
}

TEST(KindCommand, changes_only_between_kinds_whose_data_have_the_same_shape) {
  Style style;
  // Fills one setting from each group that a kind change may have to drop, so the cases below can
  // tell which survive which change. Each case works on its own copy.
  style.gap = 40;
  style.axis = NumberPair{0, 10};
  style.axes.second = {1};
  style.axes.cut = Break{2, 3, 0.1};
  style.moved = {MovedLabel{}};
  style.other = 2;

  ChartData pie = four_series(ChartKind::clustered);
  Style to_pie = style;
  // A pie needs data of another shape than four series over four categories. The command is
  // refused as a whole: the style must stay equal too, because clearing settings for a change that
  // does not happen would lose them.
  prepare(pie, to_pie, ChartCommand::Kind{ChartKind::pie});
  EXPECT_EQ(pie.kind, ChartKind::clustered);
  EXPECT_EQ(to_pie, style);

  ChartData line = four_series(ChartKind::clustered);
  Style to_line = style;
  prepare(line, to_line, ChartCommand::Kind{ChartKind::line});
  EXPECT_EQ(line.kind, ChartKind::line);
  // Gap, fixed axis, moved labels and `other` belong to the old drawing and are cleared. The
  // second axis and the cut still make sense on a line chart with the same series and values, so
  // they are kept.
  EXPECT_FALSE(to_line.gap || to_line.axis || !to_line.moved.empty() || to_line.other);
  EXPECT_EQ(to_line.axes.second, (std::vector<std::uint64_t>{1}));
  EXPECT_TRUE(to_line.axes.cut);

  ChartData area = four_series(ChartKind::stacked);
  Style to_area = style;
  prepare(area, to_area, ChartCommand::Kind{ChartKind::area});
  // An area chart keeps less than a line chart: the cut and the second axis go as well.
  EXPECT_FALSE(to_area.axes.cut || to_area.other);
  EXPECT_TRUE(to_area.axes.second.empty());

  // Inside an `Each` a kind change is not prepared.
  ChartData nested = four_series(ChartKind::clustered);
  Style nested_style = style;
  prepare(nested, nested_style,
          ChartCommand::Each{{ChartCommand{ChartCommand::Kind{ChartKind::line}}}});
  EXPECT_EQ(nested.kind, ChartKind::clustered);
  EXPECT_EQ(nested_style, style);

  ChartData waterfall = four_series(ChartKind::waterfall);
  Style untouched = style;
  // The kind the chart comes from counts as much as the target: clustered is reachable from other
  // kinds, but not from a waterfall.
  prepare(waterfall, untouched, ChartCommand::Kind{ChartKind::clustered});
  EXPECT_EQ(waterfall.kind, ChartKind::waterfall);
}

TEST(KindCommand, a_bubble_chart_gives_every_point_without_a_size_the_size_one) {
  ChartData data = family_of(ChartKind::scatter).sample_sheet();
  Style style;
  prepare(data, style, ChartCommand::Kind{ChartKind::bubble});
  EXPECT_EQ(data.kind, ChartKind::bubble);
  ASSERT_TRUE(data.scatter);
  // Comparing the optional itself with 1.0 also fails for a missing size, so no separate has_value
  // check is needed.
  for (const std::optional<double>& size : data.scatter->sizes)
    EXPECT_EQ(size, 1.0);
}

TEST(SwapCommand, turns_categories_into_series_and_keeps_missing_values_missing) {
  ChartData data;
  data.categories = {"a", "b", "c"};
  data.series = {{"S", {1.0, std::nullopt, 3.0}}, {"T", {4.0, 5.0, 6.0}}};
  Style style;
  // Fills the style with entries that point at series by position, plus one format for the chart
  // as a whole. After the swap position 0 means "a" and no longer "S", so position-bound entries
  // would land on the wrong series and have to go, while the chart's format can stay.
  style.colors = {Paint{7, 0}};
  style.annotations = {Annotation{Annotation::Totals{}}};
  style.formats = {{Element{Element::Series{0}}, Format{}}, {Element{Element::Chart{}}, Format{}}};
  prepare(data, style, ChartCommand::Swap{});
  EXPECT_EQ(data.categories, (std::vector<std::string>{"S", "T"}));
  EXPECT_EQ(names(data), (std::vector<std::string>{"a", "b", "c"}));
  // Series "b" collects row 1 of S and T in that order. The gap in S must arrive as a missing
  // value and not as 0, which would be drawn as a real point.
  EXPECT_EQ(data.series[1].values, (std::vector<std::optional<double>>{std::nullopt, 5.0}));
  EXPECT_TRUE(style.colors.empty() && style.annotations.empty());
  ASSERT_EQ(style.formats.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<Element::Chart>(style.formats[0].first.kind));
}

TEST(SwapCommand, leaves_a_pie_and_a_doughnut_as_they_are) {
  for (const ChartKind kind : {ChartKind::pie, ChartKind::doughnut}) {
    ChartData data;
    data.kind = kind;
    data.categories = {"a", "b", "c"};
    // A swap would turn this into three series with one value each, while the pie kinds here hold
    // their slices in a single series.
    data.series = {{"S", {1.0, 2.0, 3.0}}};
    Style style;
    prepare(data, style, ChartCommand::Swap{});
    prepare(data, style, ChartCommand::Swap{});
    EXPECT_EQ(data.categories, (std::vector<std::string>{"a", "b", "c"}));
    ASSERT_EQ(data.series.size(), 1u);
    EXPECT_EQ(data.series[0].values, (std::vector<std::optional<double>>{1.0, 2.0, 3.0}));
  }
}

TEST(OrderCommand, swaps_neighbours_with_their_colours_and_formats) {
  ChartData data = four_series(ChartKind::clustered);
  Style style;
  // The colour list may be shorter than the series list; a series past its end has no colour of
  // its own. Swapping A and B therefore first needs the list extended, and the expected result has
  // an entry for each of the four series.
  style.colors = {Paint{5, 0}};
  style.formats = {{Element{Element::Labels{1}}, Format{}}};
  style.axes.second = {0, 3};
  prepare(data, style, ChartCommand::Order{0, true});
  EXPECT_EQ(names(data), (std::vector<std::string>{"B", "A", "C", "D"}));
  EXPECT_EQ(style.colors, (std::vector<std::optional<Paint>>{std::nullopt, Paint{5, 0},
                                                             std::nullopt, std::nullopt}));
  // References by index follow the series they meant: the label format of B moves from 1 to 0, and
  // the second axis keeps A, now at 1, and D, still at 3.
  EXPECT_EQ(std::get<Element::Labels>(style.formats[0].first.kind).series, 0u);
  EXPECT_EQ(style.axes.second, (std::vector<std::uint64_t>{1, 3}));

  // Past the ends, and into the "Other" series, nothing moves.
  for (auto [series, later, kind, other] :
       {std::tuple{3ull, true, ChartKind::clustered, std::optional<std::uint64_t>{}},
        std::tuple{0ull, false, ChartKind::clustered, std::optional<std::uint64_t>{}},
        std::tuple{1ull, true, ChartKind::stacked, std::optional<std::uint64_t>{2}}}) {
    // In the third case `other` is 2, so A and B are drawn on their own and C and D are folded.
    // Moving B one place later would carry it across that border and pull C out, so the order
    // stays.
    ChartData same = four_series(kind);
    Style kept;
    kept.other = other;
    prepare(same, kept, ChartCommand::Order{series, later});
    EXPECT_EQ(names(same), (std::vector<std::string>{"A", "B", "C", "D"}));
  }
}

TEST(HoleCommand, turns_a_pie_into_a_doughnut_and_back) {
  ChartData data = family_of(ChartKind::pie).sample_sheet();
  Style style;
  prepare(data, style, ChartCommand::Hole{50});
  EXPECT_EQ(data.kind, ChartKind::doughnut);
  // A hole this small counts as no hole, so the kind falls back to pie. The kind follows from the
  // hole size here, not from a separate kind command.
  prepare(data, style, ChartCommand::Hole{5});
  EXPECT_EQ(data.kind, ChartKind::pie);
  ChartData columns = four_series(ChartKind::clustered);
  prepare(columns, style, ChartCommand::Hole{50});
  EXPECT_EQ(columns.kind, ChartKind::clustered);
}

TEST(MoveToOtherCommand, moves_series_behind_the_kept_ones_on_stacked_kinds_only) {
  ChartData data = four_series(ChartKind::stacked);
  Style style;
  style.colors = {std::nullopt, Paint{6, 1}, Paint{7, 2}};
  prepare(data, style, ChartCommand::MoveToOther{{1}});
  EXPECT_EQ(names(data), (std::vector<std::string>{"A", "C", "D", "B"}));
  // `other` is the index of the first folded series and so also the number of series kept. Nothing
  // was folded before; with B moved to the end, the three kept ones leave the border at 3.
  EXPECT_EQ(style.other, 3u);
  // C's colour follows it; B is drawn inside "Other" now and its own colour goes.
  ASSERT_GE(style.colors.size(), 2u);
  EXPECT_EQ(style.colors[1], (Paint{7, 2}));
  EXPECT_EQ(std::ranges::find(style.colors, std::optional<Paint>(Paint{6, 1})), style.colors.end());

  ChartData clustered = four_series(ChartKind::clustered);
  Style untouched;
  prepare(clustered, untouched, ChartCommand::MoveToOther{{1}});
  EXPECT_EQ(names(clustered), (std::vector<std::string>{"A", "B", "C", "D"}));
  EXPECT_FALSE(untouched.other);
}

TEST(CategoryOrderCommand, sorts_by_category_sums_and_category_positions_follow) {
  ChartData data;
  data.categories = {"w", "x", "y", "z"};
  data.series = {{"S", {5.0, 9.0, 9.0, 1.0}}};
  Style style;
  // The label is tied to category 0, "w", by position. It has to be renumbered with each
  // reordering or it would jump to whichever category now stands first.
  style.moved = {MovedLabel{0, 0, {}, 5.0, true}};
  prepare(data, style, ChartCommand::CategoryOrder{CategorySort::largest});
  // Entry i is the sheet row now standing at position i. The sums are 5, 9, 9 and 1, so rows 1 and
  // 2 lead; they tie, and the tie keeps sheet order, x before y.
  EXPECT_EQ(style.axes.rows, (std::vector<std::uint64_t>{1, 2, 0, 3}));
  EXPECT_EQ(data.categories, (std::vector<std::string>{"x", "y", "w", "z"}));
  EXPECT_EQ(style.moved[0].category, 2u);  // "w" now stands third

  // Back to sheet order restores the data and the positions.
  prepare(data, style, ChartCommand::CategoryOrder{CategorySort::sheet});
  // The stored rows make the way back possible: row 0 stands at position 2, so "w" returns to the
  // front and its label goes from category 2 to 0.
  EXPECT_EQ(data.categories, (std::vector<std::string>{"w", "x", "y", "z"}));
  EXPECT_EQ(style.moved[0].category, 0u);

  // Asking for the current order changes nothing.
  const Style before = style;
  prepare(data, style, ChartCommand::CategoryOrder{CategorySort::sheet});
  EXPECT_EQ(style, before);
}

TEST(CategoryOrderCommand, is_offered_on_the_categories_of_the_programs_charts) {
  LoadedChart chart;
  chart.has_tag = true;
  // The record has its own kind beside the one inside the data, so a test must set both to keep
  // them in step.
  chart.data = four_series(ChartKind::clustered);
  chart.kind = ChartKind::clustered;
  EXPECT_TRUE(category_order_offered({ChartTarget::Chart{}}, chart));
  EXPECT_TRUE(category_order_offered({ChartTarget::Axis{AxisKind::category}}, chart));
  EXPECT_FALSE(category_order_offered({ChartTarget::Axis{AxisKind::value}}, chart));
  EXPECT_FALSE(category_order_offered({ChartTarget::Series{0}}, chart));
  // The remaining cases change copies of the accepted chart: categories that read as dates, a
  // missing tag and the waterfall kind. Each one is refused.
  LoadedChart dates = chart;
  dates.data.categories = {"1/1/2024", "2/1/2024", "3/1/2024", "4/1/2024"};
  EXPECT_FALSE(category_order_offered({ChartTarget::Chart{}}, dates));
  LoadedChart native = chart;
  native.has_tag = false;
  EXPECT_FALSE(category_order_offered({ChartTarget::Chart{}}, native));
  LoadedChart steps = chart;
  steps.kind = ChartKind::waterfall;
  EXPECT_FALSE(category_order_offered({ChartTarget::Category{}}, steps));
}

TEST(LoadedChartRecord, folds_the_other_series_and_colours_it) {
  corvella::core::ThemePalette theme{};
  // Each theme slot gets a different red part, 0, 20, 40 and so on, so a colour check fails when
  // the wrong slot was used.
  for (std::size_t i = 0; i < theme.size(); ++i)
    theme[i] = {static_cast<std::uint8_t>(20 * i), 100, 200};
  ChartData data = four_series(ChartKind::stacked);
  // E and F have a value for the first category and none after it, so folding must cope with lists
  // shorter than the category list.
  data.series.push_back({"E", {1.0}});
  data.series.push_back({"F", {-7.5}});
  // The tag is made from the finished data, after E and F are added; made earlier, it would not
  // match and data_edited would be true. Setting `other` afterwards changes just the style.
  Tag tag = chart_facts(data, Style{});
  tag.style.other = 3;
  const LoadedChart loaded = build_loaded_chart(data, tag, theme, 12, nullptr);
  ASSERT_EQ(loaded.series.size(), 4u);
  EXPECT_EQ(loaded.series[3].name, "Other");
  EXPECT_EQ(loaded.series[3].color,
            corvella::core::apply_brightness(theme[0], corvella::core::shade_steps(theme[0])[3]));
  EXPECT_EQ(loaded.series[0].color, theme[4]);
  EXPECT_EQ(loaded.series_count, 6u);
  // The first category of Other is 1 + 1 - 7.5 = -5.5. Size counts without the sign, so it beats
  // the 4 of A, and the sign is kept. Taken from the unfolded series the result would be -7.5, a
  // value that is not drawn.
  EXPECT_EQ(loaded.largest_value, -5.5);  // D, E and F drawn as one "Other" series
  EXPECT_EQ(loaded.gap, 50u);
  EXPECT_FALSE(loaded.legend_box);
  EXPECT_FALSE(loaded.data_edited);

  tag.data = "0000000000000000";
  EXPECT_TRUE(build_loaded_chart(data, tag, theme, 12, nullptr).data_edited);

  ChartData waterfall = family_of(ChartKind::waterfall).sample_sheet();
  waterfall.series.resize(1);
  const LoadedChart steps = build_loaded_chart(waterfall, std::nullopt, theme, 12, nullptr);
  // A waterfall lists three entries for its legend colours although the data hold one series. The
  // last is the total, in the first accent at shade step 4.
  ASSERT_EQ(steps.series.size(), 3u);
  EXPECT_EQ(steps.series[2].name, "Total");
  EXPECT_EQ(steps.series[2].color,
            corvella::core::apply_brightness(theme[4], corvella::core::shade_steps(theme[4])[4]));
  EXPECT_FALSE(steps.has_tag || steps.legend_box);
}

TEST(ChartLookRecord, the_plot_rectangle_is_placed_in_the_chart_frame) {
  ChartPlot plot;
  plot.plot_box = Box{0.1f, 0.2f, 0.8f, 0.6f};
  auto look = chart_look_from_layout(plot, 4, ChartKind::pie, ShapeBox{100, 50, 400, 300});
  ASSERT_TRUE(look);
  // The fractions are scaled by the frame and moved by its corner: 100 + 0.1 x 400 = 140, 50 + 0.2
  // x 300 = 110, then 0.8 x 400 = 320 and 0.6 x 300 = 180.
  EXPECT_EQ(look->plot, (std::array<double, 4>{140, 110, 320, 180}));
  // This plot carries no value scale, so the look falls back to 0 to 1. A missing plot box has no
  // such fallback and gives an error instead.
  EXPECT_EQ(look->value_range, (NumberPair{0, 1}));
  EXPECT_EQ(look->category_count, 4u);
  plot.plot_box.reset();
  auto missing = chart_look_from_layout(plot, 4, ChartKind::pie, ShapeBox{});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "the chart's plot isn't written");

  FakeHost host;
  // The chart is added from its data alone, so loading its look must fail with a message rather
  // than return a guessed rectangle.
  host.add_chart(3, four_series(ChartKind::clustered));
  auto native = load_chart_look(host, 3);
  ASSERT_FALSE(native);
  EXPECT_EQ(native.error(), "the chart isn't ours");
}

}  // namespace
}  // namespace chart
