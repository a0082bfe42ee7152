// Laying charts out: value scale, label texts, date axes, the Other series and the geometry of
// the plot, legend and doughnut title.
#include <gtest/gtest.h>

#include <cmath>

#include "chart/axis.h"
#include "chart/family.h"
#include "chart/label_layout.h"
#include "chart/layout.h"
#include "chart/metrics.h"
#include "chart/testing/fake_host.h"
#include "layout_support.h"

namespace chart::layout_tests {
namespace {

using K = ChartKind;

// Series are named S0, S1 and so on by their place. Generated categories C0, C1 and so on cover
// the longest series, and they are made only when the caller passes none.
ChartData data_of(K kind, std::vector<std::vector<std::optional<double>>> series,
                  std::vector<std::string> categories = {}) {
  ChartData data;
  data.kind = kind;
  std::size_t n = 0;
  for (auto& values : series) {
    // The size must be read before the move on the next line, which leaves the vector without its
    // values.
    n = std::max(n, values.size());
    data.series.push_back(ChartSeries{"S" + std::to_string(data.series.size()), std::move(values)});
  }
  if (categories.empty()) {
    for (std::size_t c = 0; c < n; ++c)
      categories.push_back("C" + std::to_string(c));
  }
  data.categories = std::move(categories);
  return data;
}

ChartData waterfall_sample() {
  ChartData data =
      data_of(K::waterfall, {{100.0, 20.0, -6.0, std::nullopt}}, {"Start", "Up", "Down", "End"});
  // The End column has no value of its own; the totals entry carries its index, 3.
  data.totals = {TotalPair{3, 0}};
  return data;
}

// Waterfall charts take the sample built above, and the other kinds take the sample sheet of their
// family.
ChartData sample(K kind) {
  return kind == K::waterfall ? waterfall_sample() : family_of(kind).sample_sheet();
}

// An infinite width would pass a test for being above zero, so finiteness is checked as well. A
// box without area fails too.
bool finite_box(const Box& b) {
  return std::isfinite(b.x) && std::isfinite(b.y) && std::isfinite(b.w) && std::isfinite(b.h) &&
         b.w > 0 && b.h > 0;
}

TEST(PlotValueScale, NiceRangesAndItsShortcuts) {
  struct Case {
    std::vector<std::optional<double>> values;
    double lo, hi;
  };
  // Both ends move outwards to round numbers, and the top keeps some headroom: 40 goes on to 60
  // and 70 to 80. Zeros, an empty series and a missing value all fall back to 0 to 1, so the range
  // is not zero long.
  for (const Case& c :
       {Case{{0.0, 87.0}, 0, 100}, Case{{-12.0, 40.0}, -20, 60}, Case{{-30.0, 70.0}, -40, 80},
        Case{{0.0, 0.0}, 0, 1}, Case{{}, 0, 1}, Case{{std::nullopt}, 0, 1}}) {
    const auto range = plot_value_scale(data_of(K::clustered, {c.values}), {}, std::nullopt);
    ASSERT_TRUE(range);
    EXPECT_DOUBLE_EQ(range->min, c.lo);
    EXPECT_DOUBLE_EQ(range->max, c.hi);
  }
  // A second-axis series does not widen the primary range.
  const ChartData two = data_of(K::clustered, {{10.0, 87.0}, {5000.0, 9000.0}});
  // Series 1 is on the second axis, so only 10 and 87 count and the top is 100, far below the 9000
  // of the other series.
  EXPECT_DOUBLE_EQ(plot_value_scale(two, {1}, std::nullopt)->max, 100);
  // A fixed scale stands even when the data lie outside it.
  const ValueRange fixed{0, 10, std::nullopt};
  EXPECT_EQ(plot_value_scale(two, {}, fixed), fixed);
  // Pie charts have no value scale, even when a fixed range is passed in.
  EXPECT_FALSE(plot_value_scale(data_of(K::pie, {{1.0}}), {}, fixed));
  // Stacked 100 charts measure shares from 0 to 1, so the values 5 and 80 do not set the top.
  EXPECT_DOUBLE_EQ(plot_value_scale(data_of(K::stacked100, {{5.0, 80.0}}), {}, std::nullopt)->max,
                   1);
  // Scatter charts range their y values.
  const auto scatter = plot_value_scale(family_of(K::scatter).sample_sheet(), {}, std::nullopt);
  EXPECT_DOUBLE_EQ(scatter->max, 30);
}

TEST(SeriesLabelTexts, ContentsAndShares) {
  const ChartData percent =
      data_of(K::stacked100, {{1.0, 1.0, 125.0, 5.0}, {3.0, std::nullopt, 875.0, 995.0}});
  const auto texts = series_label_texts(Style{}, percent);
  // Shares are taken per category: 1 of 4 is 25%, and with South's value missing 1 of 1 is 100%.
  // Halves round up, so 125 of 1000, 12.5%, reads 13%, and 5 of 1000, 0.5%, reads 1%.
  EXPECT_EQ(texts[0], (std::vector<std::string>{"25%", "100%", "13%", "1%"}));
  EXPECT_EQ(texts[1][1], "");
  Style style;
  Format both;
  both.content = LabelContent::value_and_share;
  style.formats = {{Element{Element::Labels{0}}, both}};
  const ChartData negative = data_of(K::clustered, {{-4.0}});
  // A lone negative value has no share to write, so the share text is empty but its brackets stay.
  EXPECT_EQ(series_label_texts(style, negative)[0][0], "-4 ()");
  Format share;
  share.content = LabelContent::share;
  style.formats = {{Element{Element::Labels{0}}, share}};
  // Text typed for a label replaces what the label's content setting would give, here the 25%
  // share.
  style.typed = {TypedText{TextAt{TextAt::Label{0, 0}}, "typed", ""}};
  EXPECT_EQ(series_label_texts(style, percent)[0][0], "typed");
  EXPECT_TRUE(series_label_texts(Style{}, data_of(K::clustered, {{}}))[0].empty());
}

TEST(DateAxis, Detection) {
  struct Case {
    K kind;
    std::vector<std::string> categories;
    std::optional<DateUnit> unit;
    std::optional<std::int64_t> step;
  };
  // Dates on the first of January give years, firsts of the month give months, and other dates
  // give days. The step is set only for equal gaps: February to April skips a month, so the second
  // case has none. Repeated, falling, mixed or single dates give no date axis, and neither do
  // scatter and waterfall charts.
  const std::vector<Case> cases{
      {K::clustered, {"2024-01-01", "2025-01-01", "2026-01-01"}, DateUnit::years, 1},
      {K::line, {"2024-01-01", "2024-02-01", "2024-04-01"}, DateUnit::months, std::nullopt},
      {K::pie, {"2024-03-01", "2024-03-08", "2024-03-15"}, DateUnit::days, 7},
      {K::clustered, {"2024-03-01", "2024-03-01"}, {}, {}},
      {K::clustered, {"2024-03-02", "2024-03-01"}, {}, {}},
      {K::clustered, {"2024-03-01", "North", "2024-03-03"}, {}, {}},
      {K::clustered, {"2024-03-01"}, {}, {}},
      {K::scatter, {"2024-01-01", "2025-01-01"}, {}, {}},
      {K::waterfall, {"2024-01-01", "2025-01-01"}, {}, {}},
  };
  for (const auto& c : cases) {
    ChartData data;
    data.kind = c.kind;
    data.categories = c.categories;
    const auto facts = detect_date_axis(data, false);
    EXPECT_EQ(facts.has_value(), c.unit.has_value())
        << c.categories[0] << " " << c.categories.size();
    // Cases without a date axis end here, because the checks below read both optionals.
    if (!facts || !c.unit) continue;
    EXPECT_EQ(facts->unit, *c.unit);
    EXPECT_EQ(facts->step, c.step);
    EXPECT_EQ(facts->days.size(), c.categories.size());
  }
  ChartData years;
  years.categories = {"2024-01-01", "2025-01-01"};
  // Passing true as the second argument switches detection off for the same dates that give a date
  // axis with false.
  EXPECT_FALSE(detect_date_axis(years, true));
  // Days are spreadsheet serial numbers; counted from 1970 the same date would be 19723.
  EXPECT_EQ(detect_date_axis(years, false)->days[0], 45292);  // 1 January 2024
}

TEST(LayoutWithOther, FoldsOnlyStackedColumnsAndBars) {
  const ChartData five = data_of(K::stacked, {{1.0}, {2.0}, {3.0}, {4.0}, {5.0}});
  Style style;
  // With a limit of 3, five series give six looks: three kept at 0 to 2, Other at 3, and the two
  // folded ones at 4 and 5. Code that indexes looks by data series must allow for this shift.
  style.other = 3;
  const ChartPlot plot = layout_with_other(five, test::theme(), style, test::sizes());
  ASSERT_EQ(plot.series_looks.size(), 6U);
  EXPECT_EQ(plot.other, 3U);
  EXPECT_EQ(plot.series_looks[3].name, "Other");
  EXPECT_FALSE(plot.series_looks[3].folded);
  // The folded looks stay in the list and take the name and colour of Other, so each still answers
  // like the entry that stands for it.
  for (std::size_t i : {4U, 5U}) {
    EXPECT_TRUE(plot.series_looks[i].folded);
    EXPECT_EQ(plot.series_looks[i].colour, plot.series_looks[3].colour);
    EXPECT_EQ(plot.series_looks[i].name, "Other");
  }
  EXPECT_EQ(plot.series_looks[3].colour, (ThemeColorRef{ThemeColorRef::Kind::slot, 1}));
  ChartData bars = five;
  bars.kind = K::bar_stacked100;
  EXPECT_EQ(layout_with_other(bars, test::theme(), style, test::sizes()).series_looks.size(), 6U);
  for (K kind : {K::clustered, K::line, K::area, K::pie, K::bar_clustered}) {
    ChartData other = five;
    other.kind = kind;
    const ChartPlot unfolded = layout_with_other(other, test::theme(), style, test::sizes());
    EXPECT_EQ(unfolded.series_looks.size(), 5U);
    EXPECT_FALSE(unfolded.other);
  }
  // A limit of 0 turns folding off, and with five series a limit of 5 or 9 leaves nothing to fold.
  for (std::uint64_t n : {0U, 5U, 9U}) {
    style.other = n;
    EXPECT_EQ(layout_with_other(five, test::theme(), style, test::sizes()).series_looks.size(), 5U)
        << n;
  }
}

TEST(Layout, EveryKindsSampleWithTheDefaultStyle) {
  testing::FakeHost host;
  host.colors = test::theme();
  const ChartMetrics metrics = chart_metrics(host, 480, 300);
  EXPECT_EQ(metrics.font_size, 14);  // master sizes 18 and above
  // The cast relies on the kinds being numbered from 0 to chart_kind_count - 1 without gaps; a new
  // kind is then covered by this loop by itself.
  for (std::size_t k = 0; k < chart_kind_count; ++k) {
    const auto kind = static_cast<K>(k);
    SCOPED_TRACE(family_of(kind).id());
    const ChartData data = sample(kind);
    const ChartPlot plot = layout_with_other(data, host.colors, Style{}, metrics);
    // The shortcut for the default style must give the same plot as an empty Style, compared over
    // the whole plot.
    EXPECT_EQ(plot, layout_with_default_style(data, host.colors, metrics));
    EXPECT_EQ(plot.kind, kind);
    ASSERT_TRUE(plot.plot_box);
    EXPECT_TRUE(finite_box(*plot.plot_box));
    EXPECT_LE(plot.plot_box->x + plot.plot_box->w, 1.0F + 1e-6F);
    // The family group decides which parts exist: pies have pie facts and no value scale, the
    // other groups have a value scale, and scatter facts belong to the scatter group alone.
    EXPECT_EQ(plot.value_scale.has_value(), family_of(kind).family_group() != group_pie);
    EXPECT_EQ(plot.pie.has_value(), family_of(kind).family_group() == group_pie);
    EXPECT_EQ(plot.scatter.has_value(), family_of(kind).family_group() == group_scatter);
    for (const auto& look : plot.series_looks) {
      // Labels are indexed by category, so a row is either left out entirely or has one entry for
      // each category.
      EXPECT_TRUE(look.labels.empty() || look.labels.size() == data.categories.size());
    }
  }
}

TEST(Layout, LegendBesideTopOrHidden) {
  const auto sizes = test::sizes();
  struct Case {
    K kind;
    std::size_t series;
    std::optional<LegendPlace> choice;
    bool legend;
    bool names_beside;
  };
  // Without a choice, two or more series get a legend on clustered charts and names beside the
  // plot on stacked and line charts, while a single series gets neither. Clustered charts cannot
  // place names beside the plot, so that choice still shows a legend. The two flags are not true
  // together in any case.
  for (const Case& c :
       {Case{K::clustered, 2, {}, true, false}, Case{K::stacked, 2, {}, false, true},
        Case{K::line, 2, {}, false, true}, Case{K::clustered, 1, {}, false, false},
        Case{K::stacked, 1, {}, false, false},
        Case{K::stacked, 1, LegendPlace::beside, false, true},
        Case{K::stacked, 2, LegendPlace::top, true, false},
        Case{K::clustered, 2, LegendPlace::beside, true, false},
        Case{K::clustered, 2, LegendPlace::hidden, false, false},
        Case{K::bar_stacked, 3, {}, false, true}}) {
    std::vector<std::vector<std::optional<double>>> values(c.series, {3.0, 4.0});
    const ChartData data = data_of(c.kind, values);
    Style style;
    style.legend = c.choice;
    const ChartPlot plot = layout_with_other(data, test::theme(), style, sizes);
    SCOPED_TRACE(std::string(family_of(c.kind).id()) + " " + std::to_string(c.series));
    EXPECT_EQ(plot.legend_shown, c.legend);
    // Names beside the plot show up as side room in points; the exact room must match
    // beside_names_room, which the next check compares.
    EXPECT_EQ(plot.side_room_points > 0, c.names_beside);
    if (c.names_beside) {
      EXPECT_FLOAT_EQ(plot.side_room_points, beside_names_room(data, style, sizes.font_size));
    }
  }
  // The legend on top takes two font sizes above the plot.
  const ChartData two = data_of(K::clustered, {{3.0, 4.0}, {5.0, 6.0}});
  Style hidden;
  hidden.legend = LegendPlace::hidden;
  // Plot box values are fractions of the chart, so they are multiplied by the height to compare
  // points: the legend takes 2 x 10 = 20.
  const float top_with =
      layout_with_other(two, test::theme(), Style{}, sizes).plot_box->y * sizes.height;
  const float top_without =
      layout_with_other(two, test::theme(), hidden, sizes).plot_box->y * sizes.height;
  EXPECT_FLOAT_EQ(top_with - top_without, 2 * sizes.font_size);
}

TEST(Layout, RightHeadroomForAnnotationsAfterTheLastCategory) {
  const auto sizes = test::sizes();
  ChartData data = data_of(K::line, {{3.0, 4.0, 5.0}});
  Style style;
  // The average line's label stands after the last category and reserves 0.13 of the width, 0.13 x
  // 480 = 62.4 points.
  style.annotations = {Annotation{Annotation::Average{0}}};
  ASSERT_FLOAT_EQ(annotation_headroom(data, style), 0.13F);
  const ChartPlot with = layout_with_other(data, test::theme(), style, sizes);
  const ChartPlot without = layout_with_other(data, test::theme(), Style{}, sizes);
  EXPECT_FLOAT_EQ(with.side_room_fraction, 0.13F);
  EXPECT_NEAR((without.plot_box->w - with.plot_box->w) * sizes.width, 0.13 * sizes.width, 1e-3);
  data.kind = K::bar_clustered;
  // Horizontal bars run their categories down the chart, so the same annotation reserves no room
  // on the right.
  EXPECT_FLOAT_EQ(layout_with_other(data, test::theme(), style, sizes).side_room_fraction, 0);
}

TEST(Layout, PlotBoxGeometry) {
  // Margins wider than the chart keep one point.
  Style margins;
  // Margins of 400 on both sides ask for 800 of the 480 points, which would make the width
  // negative without the lower limit of one point.
  margins.layout.plot = Margins{400, 10, 400, 10};
  const ChartData data = family_of(K::clustered).sample_sheet();
  const ChartPlot fixed = layout_with_other(data, test::theme(), margins, test::sizes());
  EXPECT_FLOAT_EQ(fixed.plot_box->w * 480, 1);
  // A chart narrower than its axis labels.
  Style axis;
  axis.value_axis = true;
  const ChartPlot narrow = layout_with_other(data, test::theme(), axis, test::sizes(10, 300));
  EXPECT_FLOAT_EQ(narrow.plot_box->w * 10, 1);
  // Vertical kinds: bottom = 1.7 fs + 6 for one-line categories; left and right 7 without axis.
  const ChartPlot plain = layout_with_other(data, test::theme(), Style{}, test::sizes());
  const auto& b = *plain.plot_box;
  EXPECT_NEAR(b.x * 480, 7, 1e-3);
  // What is left below the box is 1 - y - h, here 17 + 6 = 23 points. The top takes 20 for the
  // legend plus 6.
  EXPECT_NEAR((1 - b.y - b.h) * 300, 1.7 * 10 + 6, 1e-3);
  EXPECT_NEAR(b.y * 300, 2 * 10 + 6, 1e-3);  // legend on top (three series)
  // Wrapped category texts: three lines make the bottom room 2 x 1.2 fs + 1.7 fs + 6.
  EXPECT_EQ(wrapped_line_count(10, 200, "one two three"), 1U);
  // A limit of 1 point puts each word on its own line, but a single word is not split, and blank
  // text still counts as one line.
  EXPECT_EQ(wrapped_line_count(10, 1, "alpha beta gamma"), 3U);
  EXPECT_EQ(wrapped_line_count(10, 1, " \t "), 1U);
  EXPECT_EQ(wrapped_line_count(10, 1, "enormouslylongword"), 1U);
  // Axis numbers are rounded to whole numbers with halves away from zero, so -1234.5 becomes
  // -1,235.
  EXPECT_EQ(axis_number_text(-1234.5), "-1,235");
  EXPECT_EQ(axis_number_text(1000000), "1,000,000");
  EXPECT_EQ(axis_number_text(0.4), "0");
  EXPECT_EQ(value_axis_label_width(std::nullopt, 10), 0);
}

TEST(Layout, WrappedCategoriesTakeTheirRows) {
  // Each word is wider than the limit, so the first category wraps to three lines.
  const std::string word(30, 'W');
  ChartData data = family_of(K::clustered).sample_sheet();
  data.categories = {word + " " + word + " " + word, "x", "y", "z", "w"};
  Style style;
  style.legend = LegendPlace::hidden;
  const auto sizes = test::sizes(200, 300, 10);
  const ChartPlot plot = layout_with_other(data, test::theme(), style, sizes);
  const float bottom = (1 - plot.plot_box->y - plot.plot_box->h) * 300;
  // The category with the most lines sets the room for all: two extra lines of 12, then 17 + 6,
  // make 47 points.
  EXPECT_NEAR(bottom, 2 * 1.2 * 10 + 1.7 * 10 + 6, 1e-3);
  // Upright names take half a font size plus the widest name.
  style.axes.upright = true;
  // The long first name is replaced so that this text is the widest of the five, as the sum below
  // expects.
  data.categories[0] = "Upright name";
  const ChartPlot upright = layout_with_other(data, test::theme(), style, sizes);
  const float widest = measure_text(data.categories[0], TextLook{std::nullopt, 10, false}).width;
  EXPECT_NEAR((1 - upright.plot_box->y - upright.plot_box->h) * 300, 0.5 * 10 + widest + 6, 1e-2);
}

TEST(Layout, PieGeometry) {
  const auto sizes = test::sizes();
  ChartData data = family_of(K::doughnut).sample_sheet();
  Style style;
  style.pie.title = "Revenue";
  const ChartPlot doughnut = layout_with_other(data, test::theme(), style, sizes);
  ASSERT_TRUE(doughnut.pie->legend_shown);
  const Box& box = *doughnut.plot_box;
  // Width and height are fractions of different lengths, so a round doughnut has equal sides only
  // after scaling by 480 and 300.
  EXPECT_NEAR(box.w * sizes.width, box.h * sizes.height, 1e-3);  // square
  const auto& legend = doughnut.pie->legend_box;
  EXPECT_NEAR(legend.y * sizes.height, 6, 1e-4);
  EXPECT_NEAR(legend.x + legend.w / 2, 0.5, 1e-5);
  const TextSize title = measure_text("Revenue", TextLook{std::nullopt, 13, false});
  // The title position is its left edge, so half the measured width is added to compare its centre
  // with the middle of the ring. The title is measured at 13 points, not at the base size of 10.
  EXPECT_NEAR(doughnut.pie->title_position[0] * sizes.width + title.width / 2,
              (box.x + box.w / 2) * sizes.width, 1e-3);
  // Tiny charts keep a diameter of 20 points.
  const ChartPlot tiny = layout_with_other(data, test::theme(), style, test::sizes(15, 15));
  // The smallest diameter wins over the chart size: 20 points on a 15 point chart give a width
  // fraction of about 1.33, so the box may reach past the chart.
  EXPECT_NEAR(tiny.plot_box->w * 15, 20, 1e-4);
  // Pulled-out slices shrink the pie.
  Style hidden;
  hidden.legend = LegendPlace::hidden;
  data.kind = K::pie;
  const ChartPlot whole = layout_with_other(data, test::theme(), hidden, sizes);
  // Slice 0 is pulled out; the pie gets smaller to leave room for it.
  hidden.pie.out = {0};
  const ChartPlot pulled = layout_with_other(data, test::theme(), hidden, sizes);
  EXPECT_FALSE(whole.pie->legend_shown);
  EXPECT_LT(pulled.plot_box->w, whole.plot_box->w);
}

TEST(Layout, PieLabelFitAndBubbleScale) {
  const auto sizes = test::sizes();
  ChartData data = family_of(K::pie).sample_sheet();
  Style style;
  style.legend = LegendPlace::hidden;
  const ChartPlot fits = layout_with_other(data, test::theme(), style, sizes);
  EXPECT_FALSE(fits.pie->outside_labels);
  // One label too long for its slice moves the labels outside, and the pie shrinks to make room. A
  // doughnut with the same text keeps its labels inside.
  style.typed = {TypedText{TextAt{TextAt::Label{0, 4}}, "A very long label for a thin slice", ""}};
  const ChartPlot outside = layout_with_other(data, test::theme(), style, sizes);
  EXPECT_TRUE(outside.pie->outside_labels);
  EXPECT_LT(outside.plot_box->w, fits.plot_box->w);
  data.kind = K::doughnut;
  EXPECT_FALSE(layout_with_other(data, test::theme(), style, sizes).pie->outside_labels);

  const ChartData bubbles = family_of(K::bubble).sample_sheet();
  // The size legend takes its room from the plot and grows with the bubble scale, so the plot
  // width shows which scale was used. A scale of 0 stands for 100, and others are held between 10
  // and 300: 5 acts as 10 and 500 as 300.
  auto width_at = [&](std::uint16_t scale) {
    Style s;
    s.annotations = {Annotation{Annotation::SizeLegend{150}}};
    s.scatter.scale = scale;
    return layout_with_other(bubbles, test::theme(), s, sizes).plot_box->w;
  };
  EXPECT_FLOAT_EQ(width_at(0), width_at(100));
  EXPECT_FLOAT_EQ(width_at(5), width_at(10));
  EXPECT_FLOAT_EQ(width_at(500), width_at(300));
  EXPECT_LT(width_at(300), width_at(10));
  EXPECT_LT(width_at(0), layout_with_other(bubbles, test::theme(), Style{}, sizes).plot_box->w);
}

TEST(Layout, ColourRulesAndBoxContrast) {
  ChartData data = data_of(K::clustered, {{1.0, 5.0, 9.0, 5.0}});
  Style style;
  Format rule;
  // The rule paints points above 5 with Paint 7. Of the values 1, 5, 9 and 6 it applies to the
  // last two, but the 9 has a fill of its own.
  rule.rule = Rule{true, 5.0, Paint{7, 0}};
  Format own;
  own.fill = Paint{3, 0};
  Format turned;
  turned.turned = true;
  Format boxed;
  boxed.label_box = Paint{1, 0};
  style.formats = {{Element{Element::Series{0}}, rule},
                   {Element{Element::Point{0, 2}}, own},
                   {Element{Element::Point{0, 3}}, turned},
                   {Element{Element::Labels{0}}, boxed}};
  // The last value goes from 5 to 6, because a value equal to the threshold would not be painted.
  data.series[0].values[3] = 6.0;
  const ChartPlot plot = layout_with_other(data, test::theme(), style, test::sizes());
  // Returns the format stored for a point of series 0, or nothing when the layout added none.
  auto fill_at = [&](std::uint64_t k) -> std::optional<Format> {
    for (const auto& [e, f] : plot.formats) {
      if (e == Element{Element::Point{0, k}}) return f;
    }
    return std::nullopt;
  };
  EXPECT_FALSE(fill_at(1));                    // equal to the threshold
  EXPECT_EQ(fill_at(2)->fill, (Paint{3, 0}));  // its own fill wins
  EXPECT_EQ(fill_at(3)->fill, (Paint{7, 0}));  // gets the paint and keeps its other settings
  EXPECT_EQ(fill_at(3)->turned, true);
  EXPECT_TRUE(plot.series_looks[0].text_light);  // black box: light text
  data.kind = K::waterfall;
  const ChartPlot waterfall = layout_with_other(data, test::theme(), style, test::sizes());
  // Waterfall charts do not apply colour rules, so the formats come through unchanged.
  EXPECT_EQ(waterfall.formats, style.formats);
}

TEST(Layout, AxisBreakSqueeze) {
  const ChartData data = data_of(K::clustered, {{10.0, 500.0}});
  Style style;
  style.axis = NumberPair{0, 600};
  // The cut removes 100 to 400 and puts a gap in its place that is a tenth of the new length: 33.3
  // of 333.3.
  style.axes.cut = Break{100, 400, 0.1};
  const ChartPlot plot = layout_with_other(data, test::theme(), style, test::sizes());
  ASSERT_TRUE(plot.squeeze);
  // rest = 600 - 300 = 300, gap = 300 x 0.1 / 0.9.
  const double gap = 300 * 0.1 / 0.9;
  EXPECT_DOUBLE_EQ(plot.squeeze->room, gap);
  EXPECT_DOUBLE_EQ(plot.value_scale->max, 600 - 300 + gap);
  EXPECT_EQ(plot.label_texts.size(), 1U);
  // A gap share of 1 would divide by 1 - 1 = 0, so the axis is left without a break.
  style.axes.cut = Break{100, 400, 1.0};
  EXPECT_FALSE(layout_with_other(data, test::theme(), style, test::sizes()).squeeze);
}

}  // namespace
}  // namespace chart::layout_tests

namespace chart::layout_tests {
namespace {

TEST(Layout, PieShareCodesAndTypedLabels) {
  ChartData data = family_of(ChartKind::pie).sample_sheet();
  Style style;
  Format share;
  share.content = LabelContent::share;
  style.formats = {{Element{Element::Labels{0}}, share}};
  // Only text typed for a label reaches typed_labels; the text for annotation 0 is not a label and
  // is left out.
  style.typed = {TypedText{TextAt{TextAt::Annotation{0}}, "note", ""},
                 TypedText{TextAt{TextAt::Label{0, 2}}, "Typed", "16"}};
  const ChartPlot plot = layout_with_other(data, test::theme(), style, test::sizes());
  EXPECT_EQ(plot.series_looks[0].number_format, "0%");
  EXPECT_TRUE(plot.label_texts.empty());  // the pie writes shares through its code
  ASSERT_EQ(plot.typed_labels.size(), 1U);
  EXPECT_EQ(plot.typed_labels[0], (TypedLabel{0, 2, "Typed"}));
  share.content = LabelContent::value_and_share;
  style.formats = {{Element{Element::Labels{0}}, share}};
  // The plain percent code cannot write a value together with its share, so this content needs a
  // different number format.
  EXPECT_NE(
      layout_with_other(data, test::theme(), style, test::sizes()).series_looks[0].number_format,
      "0%");
}

}  // namespace
}  // namespace chart::layout_tests
