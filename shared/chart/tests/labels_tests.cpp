// Label records and scale, the stacked-bar pass, value label boxes and the names beside the plot.
#include <gtest/gtest.h>

#include "chart/family.h"
#include "chart/label_layout.h"
#include "chart/layout.h"
#include "chart/measure.h"
#include "layout_support.h"

namespace chart::labels_tests {
namespace {

using K = ChartKind;

// The loop reads both sizes before the vectors are moved into the series, since a moved-from
// vector no longer tells its length. Categories follow the longer vector, and the shorter series
// is not padded.
ChartData two_series(K kind, std::vector<std::optional<double>> a,
                     std::vector<std::optional<double>> b) {
  ChartData data;
  data.kind = kind;
  for (std::size_t c = 0; c < std::max(a.size(), b.size()); ++c)
    data.categories.push_back("C" + std::to_string(c));
  data.series = {ChartSeries{"North", std::move(a)}, ChartSeries{"South", std::move(b)}};
  return data;
}

// A plot laid out on a 400 x 300 frame whose plot box is the whole chart.
ChartPlot full_plot(const ChartData& data, const Style& style = {}) {
  ChartPlot plot = layout_with_other(data, test::theme(), style, test::sizes(400, 300, 10));
  // A box of 0, 0, 1, 1 covers the whole frame, so the plot measures 400 by 300 points and the
  // sums below need no margins.
  plot.plot_box = Box{0, 0, 1, 1};
  return plot;
}

TEST(LabelScale, RangesAndBands) {
  ChartPlot plot;
  plot.width = 400;
  struct Case {
    double lo, hi, min, max;
  };
  // The scale takes in zero and rounds outwards: 3 to 47 becomes 0 to 50, and -12 to 30 becomes
  // -20 to 40. Data of 0 to 0 get 0 to 1, so the range keeps a length.
  for (const Case& c : {Case{0, 0, 0, 1}, Case{3, 47, 0, 50}, Case{-12, 30, -20, 40}}) {
    const ValueScale s = value_scale(plot, 400, 300, 4, c.lo, c.hi, false);
    EXPECT_DOUBLE_EQ(s.minimum, c.min);
    EXPECT_DOUBLE_EQ(s.maximum, c.max);
  }
  // Half the frame is 200 by 150 points. Columns measure values along the 150 and split the 200
  // into bands; bars swap the two, so four bands get 150 / 4 = 37.5 each.
  plot.plot_box = Box{0, 0, 0.5F, 0.5F};
  const ValueScale cols = value_scale(plot, 400, 300, 0, 0, 1, false);
  EXPECT_FLOAT_EQ(cols.value_length, 150);
  EXPECT_FLOAT_EQ(cols.band, 200);  // a count of 0 counts as 1
  const ValueScale bars = value_scale(plot, 400, 300, 4, 0, 1, true);
  EXPECT_FLOAT_EQ(bars.value_length, 200);
  EXPECT_FLOAT_EQ(bars.band, 37.5F);
  plot.value_scale = ValueRange{-5, 5, std::nullopt};
  EXPECT_DOUBLE_EQ(value_scale(plot, 400, 300, 4, 0, 100, false).maximum, 5);
}

TEST(LabelRecords, FontsTextsRowsAndMovedLabels) {
  Formats formats;
  Format chart_format;
  chart_format.font = Font{"Serif", 12.0F, true, {}, {}};
  Format labels;
  // Only the size is set here, so series 1 takes Serif and bold from the chart's font, while
  // series 0 also takes its size of 12. The size passed in counts when no format sets one.
  labels.font = Font{{}, 8.0F, {}, {}, {}};
  formats = {{Element{Element::Chart{}}, chart_format}, {Element{Element::Labels{1}}, labels}};
  EXPECT_EQ(label_font(formats, 0, 10), (TextLook{"Serif", 12, true}));
  EXPECT_EQ(label_font(formats, 1, 10), (TextLook{"Serif", 8, true}));
  EXPECT_EQ(label_font({}, 1, 10), (TextLook{std::nullopt, 10, false}));

  const ChartData data = two_series(K::stacked100, {1200.0, 5.0}, {3600.0, std::nullopt});
  Style style;
  EXPECT_EQ(point_label_text(style, data, 0, 0), "25%");
  Format both;
  both.content = LabelContent::value_and_share;
  Format category;
  category.content = LabelContent::category;
  style.formats = {{Element{Element::Labels{0}}, both}, {Element{Element::Labels{1}}, category}};
  EXPECT_EQ(point_label_text(style, data, 0, 0), "1,200 (25%)");
  // Category 7 lies past the two categories and gives empty text, while value_label_text writes a
  // missing value at a valid place as 0.
  EXPECT_EQ(point_label_text(style, data, 1, 7), "");
  EXPECT_EQ(value_label_text(style, data, 1, 1), "0");

  std::vector<SeriesLook> looks(3);
  PointLabel hidden;
  hidden.hidden = true;
  // A row of blank labels is stored as empty. One hidden label keeps the whole row, so that an
  // index into it is still the category.
  store_label_rows(looks, {LabelRow(2), LabelRow{PointLabel{}, hidden}});
  EXPECT_TRUE(looks[0].labels.empty());
  EXPECT_EQ(looks[1].labels.size(), 2U);
  EXPECT_TRUE(repeat_label_row(LabelRow(2), 0).empty());

  ChartPlot plot = full_plot(data);
  plot.series_looks[1].hidden = true;
  // Just the first entry applies: its value differs from 1200 by about 0.00000012, which counts as
  // the same. The others fail in turn on a changed value (5.1 against 5), a hidden series, a
  // missing category 9 and a missing series 5.
  style.moved = {MovedLabel{0, 0, {0.1F, 0.1F}, 1200.0 * (1 + 1e-10), false},
                 MovedLabel{0, 1, {0, 0}, 5.1, false}, MovedLabel{1, 0, {0, 0}, 3600, false},
                 MovedLabel{0, 9, {0, 0}, 0, false}, MovedLabel{5, 0, {0, 0}, 0, false}};
  const auto applying = moved_labels_that_apply(style, data, plot);
  ASSERT_EQ(applying.size(), 1U);
  EXPECT_EQ(applying[0].category, 0U);
}

TEST(StackedLabels, FitMoveBeyondOrHide) {
  // A tall bottom segment and a thin top segment: the top label moves 2 points above the stack.
  const ChartData data = two_series(K::stacked, {100.0, 100.0}, {1.0, 0.0});
  ChartPlot plot = full_plot(data);
  const ChartMetrics metrics{400, 300, 10};
  // The top segment is 1 of a stack of 101, so it gets less than 3 of the 300 points, too few for
  // 10 point text.
  layout_stacked_labels(plot, data, Style{}, metrics, {});
  EXPECT_TRUE(plot.series_looks[0].labels.empty() || plot.series_looks[0].labels[0].blank());
  ASSERT_EQ(plot.series_looks[1].labels.size(), 2U);
  const PointLabel& top = plot.series_looks[1].labels[0];
  EXPECT_FALSE(top.hidden);
  EXPECT_FALSE(top.boxed);
  EXPECT_EQ(top.text_color, plot.default_label_colour);
  EXPECT_FLOAT_EQ(top.offset[0], 0);
  EXPECT_LT(top.offset[1], 0);  // up is a negative fraction... of the segment's middle
  EXPECT_TRUE(plot.series_looks[1].labels[1].hidden);  // a zero value shows no label

  // A moved label is left to what the user gave it: no automatic place of its own.
  ChartPlot moved_plot = full_plot(data);
  const std::vector<MovedLabel> moved{MovedLabel{1, 0, {0.2F, 0.1F}, 1.0, false}};
  layout_stacked_labels(moved_plot, data, Style{}, metrics, moved);
  ASSERT_EQ(moved_plot.series_looks[1].labels.size(), 2U);
  EXPECT_TRUE(moved_plot.series_looks[1].labels[0].blank());

  // With a totals annotation nothing goes beyond the stack: the label moves beside its bar, boxed.
  Style totals;
  totals.annotations = {Annotation{Annotation::Totals{}}};
  ChartPlot boxed = full_plot(data, totals);
  layout_stacked_labels(boxed, data, totals, metrics, {});
  const PointLabel& beside = boxed.series_looks[1].labels[0];
  EXPECT_TRUE(beside.hidden || beside.boxed);
  if (!beside.hidden) {
    EXPECT_FALSE(beside.text_color);
  }
}

TEST(ValueLabelBoxes, ClusteredColumnsAndLines) {
  const ChartData data = two_series(K::clustered, {10.0, 20.0}, {5.0, 0.0});
  ChartPlot plot = full_plot(data);
  plot.gap.reset();
  plot.overlap.reset();
  const ChartMetrics metrics{400, 300, 10};
  const auto boxes = place_value_labels(plot, data, Style{}, metrics);
  ASSERT_TRUE(boxes);
  ASSERT_EQ(boxes->size(), 3U);  // the zero value has no box
  const ValueScale scale = value_scale(plot, 400, 300, 2, 0, 20, false);
  // A category gets 400 / 2 = 200 points. Two touching bars and a gap of 0.8 bar share them, so a
  // bar is 200 / 2.8, about 71.4 points wide.
  const float bar = scale.band / 2.8F;
  const auto& first = (*boxes)[0];
  const auto& second = (*boxes)[1];
  ASSERT_TRUE(first.mark && second.mark);
  EXPECT_NEAR((*first.mark)[2] - (*first.mark)[0], bar, 1e-3);
  // The second box is South in the same category, one bar further on. If the boxes ran series by
  // series, the distance would be a whole band of 200.
  EXPECT_NEAR(
      ((*second.mark)[0] + (*second.mark)[2]) / 2 - ((*first.mark)[0] + (*first.mark)[2]) / 2, bar,
      1e-3);
  // A positive bar's label centre is 2.9 points plus half the text height above the bar's end.
  const float label_centre = first.label.top + first.label.height / 2;
  // Element 1 of the mark is its top edge and y grows downwards, so the bar's end minus the label
  // centre is positive for a label above the bar.
  EXPECT_NEAR((*first.mark)[1] - label_centre, 2.9 + first.label.height / 2, 1e-3);
  ChartPlot no_box = plot;
  no_box.plot_box.reset();
  // Without a plot box there is no result, while labels switched off give a result with an empty
  // list; callers must tell the two apart.
  EXPECT_FALSE(place_value_labels(no_box, data, Style{}, metrics));
  plot.labels_shown = false;
  EXPECT_TRUE(place_value_labels(plot, data, Style{}, metrics)->empty());
  // Fixed range with min above max: boxes at the axis start.
  plot.labels_shown = true;
  plot.value_scale = ValueRange{10, 0, std::nullopt};
  EXPECT_EQ(place_value_labels(plot, data, Style{}, metrics)->size(), 3U);
}

TEST(BesideNamesRoom, ByKindLegendAndSeries) {
  const ChartData one = [] {
    ChartData d;
    d.kind = K::stacked;
    d.categories = {"a"};
    d.series = {ChartSeries{"Revenue", {1.0}}};
    return d;
  }();
  EXPECT_EQ(beside_names_room(one, Style{}, 10), 0);
  Style beside;
  beside.legend = LegendPlace::beside;
  const float name = measure_text("Revenue", TextLook{std::nullopt, 10, false}).width;
  EXPECT_FLOAT_EQ(beside_names_room(one, beside, 10), name + 8);
  ChartData bars = one;
  bars.kind = K::bar_stacked;
  // Horizontal stacked bars need the height of a text line, 1.2 x 10 + 5 = 17 points, instead of
  // the name's width.
  EXPECT_FLOAT_EQ(beside_names_room(bars, beside, 10), 1.2F * 10 + 5);
  ChartData clustered = one;
  clustered.kind = K::clustered;
  EXPECT_EQ(beside_names_room(clustered, beside, 10), 0);
  ChartData empty = one;
  empty.categories.clear();
  EXPECT_EQ(beside_names_room(empty, beside, 10), 0);
}

}  // namespace
}  // namespace chart::labels_tests
