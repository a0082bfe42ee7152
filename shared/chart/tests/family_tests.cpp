// The plot families' answers, the ids they refuse, their plot elements and icons.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "chart/family.h"

namespace chart {
namespace {

using K = ChartKind;

// One row of expected answers for a chart kind. An empty twin means the kind has no percent
// counterpart, and an empty gap means it has no default gap width. Two columns, annotations and
// free_scale, and the helpers count are each compared with two PlotFamily methods, so those pairs
// must agree.
struct Answers {
  K kind;
  std::string_view id;
  std::string_view caption;
  int native;
  bool horizontal, stacked, percent;
  K upright;
  PlotShape shape;
  std::optional<K> twin;
  bool plain;
  std::optional<int> gap;
  unsigned helpers;
  bool annotations, free_scale;
  unsigned group;
};

TEST(PlotFamily, AnswersEveryKindsSmallQuestions) {
  using S = PlotShape;
  // Written out as literals rather than computed, so a changed answer shows up as a difference in
  // one row. The native number is not unique: stacked and waterfall both give 52, so a kind cannot
  // be told from its native type alone.
  const std::vector<Answers> table{
      {K::clustered,
       "clustered",
       "Clustered column",
       51,
       false,
       false,
       false,
       K::clustered,
       S::bars,
       {},
       true,
       80,
       0,
       true,
       true,
       0},
      {K::stacked, "stacked", "Stacked column", 52, false, true, false, K::stacked, S::bars,
       K::stacked100, true, 50, 0, true, true, 0},
      {K::stacked100, "stacked100", "100% column", 53, false, true, true, K::stacked100, S::bars,
       K::stacked, true, 50, 0, true, false, 0},
      {K::bar_clustered,
       "bar_clustered",
       "Clustered bar",
       57,
       true,
       false,
       false,
       K::clustered,
       S::bars,
       {},
       true,
       80,
       0,
       true,
       true,
       0},
      {K::bar_stacked, "bar_stacked", "Stacked bar", 58, true, true, false, K::stacked, S::bars,
       K::bar_stacked100, true, 50, 0, true, true, 0},
      {K::bar_stacked100, "bar_stacked100", "100% bar", 59, true, true, true, K::stacked100,
       S::bars, K::bar_stacked, true, 50, 0, true, false, 0},
      {K::line,
       "line",
       "Line",
       4,
       false,
       false,
       false,
       K::line,
       S::lines,
       {},
       true,
       {},
       0,
       true,
       true,
       1},
      {K::waterfall,
       "waterfall",
       "Waterfall",
       52,
       false,
       true,
       false,
       K::waterfall,
       S::bars,
       {},
       false,
       50,
       2,
       true,
       true,
       0},
      {K::area,
       "area",
       "Stacked area",
       76,
       false,
       true,
       false,
       K::area,
       S::areas,
       K::area100,
       true,
       {},
       0,
       false,
       true,
       2},
      {K::area100,
       "area100",
       "100% area",
       77,
       false,
       true,
       true,
       K::area100,
       S::areas,
       K::area,
       true,
       {},
       0,
       false,
       false,
       2},
      {K::pie,
       "pie",
       "Pie",
       5,
       false,
       false,
       false,
       K::pie,
       S::slices,
       {},
       true,
       {},
       0,
       false,
       false,
       3},
      {K::doughnut,
       "doughnut",
       "Doughnut",
       -4120,
       false,
       false,
       false,
       K::doughnut,
       S::slices,
       {},
       true,
       {},
       0,
       false,
       false,
       3},
      {K::scatter,
       "scatter",
       "Scatter",
       -4169,
       false,
       false,
       false,
       K::scatter,
       S::points,
       {},
       true,
       {},
       0,
       false,
       true,
       4},
      {K::bubble,
       "bubble",
       "Bubble",
       15,
       false,
       false,
       false,
       K::bubble,
       S::points,
       {},
       true,
       {},
       0,
       false,
       true,
       4},
  };
  // A kind counted in chart_kind_count but given no row stops the test here, so a new kind needs
  // its answers added to the table.
  ASSERT_EQ(table.size(), chart_kind_count);
  for (const auto& row : table) {
    // The expectations below do not stop at a failure, so the trace puts the row's id on each
    // message.
    SCOPED_TRACE(row.id);
    const PlotFamily f = family_of(row.kind);
    EXPECT_EQ(f.kind(), row.kind);
    EXPECT_EQ(f.id(), row.id);
    EXPECT_EQ(f.caption(), row.caption);
    EXPECT_EQ(f.native_type(), row.native);
    EXPECT_EQ(f.horizontal(), row.horizontal);
    EXPECT_EQ(f.stacked(), row.stacked);
    EXPECT_EQ(f.percent(), row.percent);
    // Only the three bar kinds answer with another kind, their column form: bar_stacked gives
    // stacked. The others give themselves.
    EXPECT_EQ(f.upright_kind(), row.upright);
    EXPECT_EQ(f.shape(), row.shape);
    // The twins point at each other: stacked and stacked100, bar_stacked and bar_stacked100, area
    // and area100. Switching twice must lead back to the starting kind.
    EXPECT_EQ(f.percent_twin(), row.twin);
    EXPECT_EQ(f.plain_series(), row.plain);
    // Only kinds drawn as bars have a default gap: 80 for the clustered ones, 50 for the stacked
    // ones and the waterfall.
    EXPECT_EQ(f.default_gap(), row.gap);
    EXPECT_EQ(f.helper_series(), row.helpers);
    // Held to the same number as helper_series: 2 for the waterfall, 0 for every other row.
    EXPECT_EQ(f.native_series(), row.helpers);
    EXPECT_EQ(f.takes_annotations(), row.annotations);
    EXPECT_EQ(f.has_annotations(), row.annotations);
    EXPECT_EQ(f.free_value_scale(), row.free_scale);
    // Both scale questions are answered no by the 100% kinds, the pie and the doughnut.
    EXPECT_EQ(f.takes_scale(), row.free_scale);
    EXPECT_EQ(f.family_group(), row.group);
    // The id must lead back to its kind, which also proves that no two rows share an id.
    EXPECT_EQ(kind_by_id(row.id), row.kind);
    EXPECT_EQ(f.sample_sheet().kind, row.kind);
  }
  // Lookup is case-sensitive, and an unknown id gives nullopt rather than a default kind.
  EXPECT_EQ(kind_by_id("Clustered"), std::nullopt);
  EXPECT_EQ(no_chart_text("radar"), "there is no chart radar");
}

// Each list holds the complete set of ids its family refuses. The test checks both directions: a
// listed id must be refused, and an id taken from another family's list must still be supported.
TEST(PlotFamily, RefusesExactlyItsFamilysIds) {
  const std::vector<std::string> line{"gap", "totals"};
  // The waterfall is the only family here that refuses kind and legend, and the only listed one
  // that still supports gap and totals.
  const std::vector<std::string> waterfall{
      "kind", "swap", "value_axis", "category_order", "legend", "order_earlier", "order_later"};
  const std::vector<std::string> area{"gap",          "totals",      "add_break",
                                      "remove_break", "date_axis",   "date_every",
                                      "date_format",  "conditional", "conditional_color"};
  // Slices have no axes, so the axis, tick and gridline ids are refused along with the ordering
  // ones; pull_out is not listed and stays supported.
  const std::vector<std::string> pie{"gap",
                                     "swap",
                                     "ticks",
                                     "totals",
                                     "add_gap",
                                     "hundred",
                                     "annotate",
                                     "add_break",
                                     "date_axis",
                                     "gridlines",
                                     "connectors",
                                     "remove_gap",
                                     "date_every",
                                     "value_axis",
                                     "axis_right",
                                     "axis_title",
                                     "date_format",
                                     "conditional",
                                     "second_axis",
                                     "order_later",
                                     "remove_break",
                                     "names_upright",
                                     "order_earlier",
                                     "select_series",
                                     "connector_color",
                                     "conditional_color"};
  // Unlike the pie list, this one leaves out ticks, gridlines and axis_title, so the point charts
  // support them, while pull_out and the label box ids are refused.
  const std::vector<std::string> scatter{"gap",
                                         "totals",
                                         "swap",
                                         "value_axis",
                                         "order_earlier",
                                         "order_later",
                                         "category_order",
                                         "add_break",
                                         "remove_break",
                                         "date_axis",
                                         "date_format",
                                         "date_every",
                                         "conditional",
                                         "conditional_color",
                                         "add_gap",
                                         "remove_gap",
                                         "hundred",
                                         "annotate",
                                         "axis_right",
                                         "second_axis",
                                         "connectors",
                                         "connector_color",
                                         "names_upright",
                                         "pull_out",
                                         "label_box",
                                         "label_box_color",
                                         "centre_title",
                                         "keep_plot_width"};
  // These ids are in no refusal list, so every kind must support them. "Gap" and "gap " show that
  // ids are matched exactly, without folding case or trimming, and that supports answers true for
  // an id it does not know.
  std::vector<std::string> every{"labels", "Gap", "gap ", "", "decimals"};
  // An id found in several lists, such as gap, is added more than once; that only repeats its
  // check.
  for (const auto* list : {&line, &waterfall, &area, &pie, &scatter})
    every.insert(every.end(), list->begin(), list->end());
  // Kinds of one family share a list: area with area100, pie with doughnut, scatter with bubble.
  // The pairs hold pointers, so the lists above must outlive this vector.
  const std::vector<std::pair<K, const std::vector<std::string>*>> families{
      {K::line, &line}, {K::waterfall, &waterfall}, {K::area, &area},       {K::area100, &area},
      {K::pie, &pie},   {K::doughnut, &pie},        {K::scatter, &scatter}, {K::bubble, &scatter}};
  for (const auto& id : every) {
    // The six column and bar kinds refuse nothing, so they are checked against the whole
    // collection without a list of their own.
    for (auto kind : {K::clustered, K::stacked, K::stacked100, K::bar_clustered, K::bar_stacked,
                      K::bar_stacked100}) {
      EXPECT_TRUE(family_of(kind).supports(id)) << id;
    }
    for (const auto& [kind, refused] : families) {
      // For gap this is true for the line and false for the waterfall, so the same id is expected
      // to be refused by one and supported by the other.
      const bool listed = std::find(refused->begin(), refused->end(), id) != refused->end();
      EXPECT_EQ(family_of(kind).supports(id), !listed) << family_of(kind).id() << " " << id;
    }
  }
}

// Samples one or two kinds of each sheet and picks single cells out of it, enough to notice a
// swapped or reordered sheet without repeating all of its numbers.
TEST(PlotFamily, SampleSheets) {
  const ChartData column = family_of(K::bar_stacked).sample_sheet();
  EXPECT_EQ(column.categories, (std::vector<std::string>{"2022", "2023", "2024", "2025", "2026"}));
  // Stops here on a wrong count, because the lines below index series 1 and 2.
  ASSERT_EQ(column.series.size(), 3U);
  EXPECT_EQ(column.series[1].name, "Americas");
  EXPECT_EQ(column.series[2].values.back(), 24.0);
  EXPECT_FALSE(column.scatter);
  const ChartData line = family_of(K::line).sample_sheet();
  EXPECT_EQ(line.series[0].name, "Revenue");
  EXPECT_EQ(line.series[1].values[2], 41.0);
  const ChartData area = family_of(K::area100).sample_sheet();
  EXPECT_EQ(area.categories.front(), "2020");
  EXPECT_EQ(area.series[2].values.front(), 6.0);
  const ChartData pie = family_of(K::doughnut).sample_sheet();
  EXPECT_EQ(pie.categories[3], "Support");
  // The shares add up to 100: 42 + 27 + 16 + 9 + 6.
  EXPECT_EQ(pie.series[0].values, (std::vector<std::optional<double>>{42, 27, 16, 9, 6}));
  const ChartData bubble = family_of(K::bubble).sample_sheet();
  // Must hold before the sheet's scatter part is dereferenced below.
  ASSERT_TRUE(bubble.scatter);
  EXPECT_EQ(bubble.scatter->sizes.size(), 6U);
  EXPECT_EQ(bubble.scatter->x_values[1], 7.5);
  // Series 1 leaves its first cell empty, so the sheet also carries a missing value.
  EXPECT_EQ(bubble.series[1].values[0], std::nullopt);
  // A scatter sheet has the scatter part but no sizes, which sets it apart from the bubble sheet.
  EXPECT_TRUE(family_of(K::scatter).sample_sheet().scatter->sizes.empty());
}

// Compares whole strings, because the chart schema fixes the order of child elements: series come
// after varyColors and before gapWidth, and the axis ids come last. The same parts and plot are
// reused and changed between the checks, so the order of the blocks matters.
TEST(PlotFamily, PlotElements) {
  PlotParts parts;
  // A marker in place of real series markup shows where plot_xml puts the text and that it is
  // passed through unchanged.
  parts.primary_series = "<S1/>";
  ChartPlot plot;
  plot.gap = 150;
  const ChartData none;
  EXPECT_EQ(
      family_of(K::clustered).plot_xml(none, plot, parts),
      R"(<c:barChart><c:barDir val="col"/><c:grouping val="clustered"/><c:varyColors val="0"/><S1/><c:gapWidth val="150"/><c:overlap val="0"/><c:axId val="111111111"/><c:axId val="222222222"/></c:barChart>)");
  // From here on there are secondary series, which bars and lines put in a second chart element
  // with axis ids of its own.
  parts.secondary_series = "<S2/>";
  // Without a gap, gapWidth is written as 80, not as the 50 that default_gap answers for
  // bar_stacked100. The overlap of 100 goes to both elements, while the second one is clustered
  // although the first is percentStacked.
  plot.gap.reset();
  plot.overlap = 100;
  EXPECT_EQ(
      family_of(K::bar_stacked100).plot_xml(none, plot, parts),
      R"(<c:barChart><c:barDir val="bar"/><c:grouping val="percentStacked"/><c:varyColors val="0"/><S1/><c:gapWidth val="80"/><c:overlap val="100"/><c:axId val="111111111"/><c:axId val="222222222"/></c:barChart>)"
      R"(<c:barChart><c:barDir val="bar"/><c:grouping val="clustered"/><c:varyColors val="0"/><S2/><c:gapWidth val="80"/><c:overlap val="100"/><c:axId val="333333333"/><c:axId val="444444444"/></c:barChart>)");
  // The overlap still set on the plot has no place in a line chart. Its second element uses axis
  // ids 555555555 and 666666666, not the pair the bars use.
  EXPECT_EQ(
      family_of(K::line).plot_xml(none, plot, parts),
      R"(<c:lineChart><c:grouping val="standard"/><c:varyColors val="0"/><S1/><c:marker val="1"/><c:axId val="111111111"/><c:axId val="222222222"/></c:lineChart>)"
      R"(<c:lineChart><c:grouping val="standard"/><c:varyColors val="0"/><S2/><c:marker val="1"/><c:axId val="555555555"/><c:axId val="666666666"/></c:lineChart>)");
  // Areas write one element only: the secondary series is still set but does not appear.
  EXPECT_EQ(
      family_of(K::area100).plot_xml(none, plot, parts),
      R"(<c:areaChart><c:grouping val="percentStacked"/><c:varyColors val="0"/><S1/><c:axId val="111111111"/><c:axId val="222222222"/></c:areaChart>)");
  // Point charts get no element from plot_xml, even with series given.
  EXPECT_EQ(family_of(K::scatter).plot_xml(none, plot, parts), "");
}

// The start shared by every icon below; the drawing area is 32 by 32 units with y growing
// downwards.
constexpr std::string_view open =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">)";
// The horizontal base line. Its top edge is y 27, which is where upright bars and areas must end.
constexpr std::string_view bottom = R"(<rect x="3" y="27" width="26" height="1" fill="#6E7877"/>)";

TEST(PlotFamily, Icons) {
  // Two clusters of three touching bars, each 3 wide. Every y and height add up to 27, as in 16 +
  // 11 and 6 + 21, so all bars stand on the base line.
  const std::string clustered =
      std::string(open) + std::string(bottom) +
      R"(<rect x="5" y="16" width="3" height="11" fill="#0F6B66"/><rect x="8" y="19" width="3" height="8" fill="#4F9A94"/><rect x="11" y="22" width="3" height="5" fill="#A8D0CB"/>)"
      R"(<rect x="17" y="6" width="3" height="21" fill="#0F6B66"/><rect x="20" y="12" width="3" height="15" fill="#4F9A94"/><rect x="23" y="17" width="3" height="10" fill="#A8D0CB"/></svg>)";
  EXPECT_EQ(family_of(K::clustered).icon(), clustered);
  const std::string bar_stacked = family_of(K::bar_stacked).icon();
  // Lying bars replace the base line with a vertical one at x 4. Segments are one unit apart: the
  // first runs from 5 to 10 and the next starts at 11. Only the beginning is compared, up to the
  // first segment of the second row.
  EXPECT_TRUE(bar_stacked.starts_with(
      std::string(open) +
      R"(<rect x="4" y="3" width="1" height="26" fill="#6E7877"/><rect x="5" y="4" width="5" height="5" fill="#0F6B66"/><rect x="11" y="4" width="3" height="5" fill="#4F9A94"/><rect x="15" y="4" width="2" height="5" fill="#A8D0CB"/><rect x="5" y="10" width="6" height="5" fill="#0F6B66"/>)"))
      << bar_stacked;
  const std::string percent = family_of(K::stacked100).icon();
  // One column is enough to show the full stack: heights 11, 6 and 3 with two gaps of 1 make 22,
  // the whole way from y 5 to y 27.
  EXPECT_NE(
      percent.find(
          R"(<rect x="5" y="16" width="5" height="11" fill="#0F6B66"/><rect x="5" y="9" width="5" height="6" fill="#4F9A94"/><rect x="5" y="5" width="5" height="3" fill="#A8D0CB"/>)"),
      std::string::npos)
      << percent;
  // SVG paints in document order, so the darker line comes second to lie on top. The dot sits on
  // its last point, 27,6.
  EXPECT_EQ(
      family_of(K::line).icon(),
      std::string(open) + std::string(bottom) +
          R"(<polyline points="5,23 12,21 19,20 27,16" fill="none" stroke="#4F9A94" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)"
          R"(<polyline points="5,19 12,15 19,12 27,6" fill="none" stroke="#0F6B66" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)"
          R"(<circle cx="27" cy="6" r="2" fill="#0F6B66"/></svg>)");
  // Each polygon reaches down to the base line, and the tallest is painted first so that the lower
  // ones cover it. The top edge is flat at y 5 because the shares always fill the height.
  EXPECT_EQ(
      family_of(K::area100).icon(),
      std::string(open) + std::string(bottom) +
          R"(<polygon points="4,5 12,5 20,5 28,5 28,27 4,27" fill="#A8D0CB"/><polygon points="4,10 12,8 20,9 28,6 28,27 4,27" fill="#4F9A94"/><polygon points="4,17 12,14 20,15 28,12 28,27 4,27" fill="#0F6B66"/></svg>)");
  // Points get both axis lines; the radii 4, 6 and 3 show the differing sizes.
  EXPECT_EQ(
      family_of(K::bubble).icon(),
      std::string(open) + std::string(bottom) +
          R"(<rect x="4" y="5" width="1" height="23" fill="#6E7877"/><circle cx="10" cy="19" r="4" fill="#4F9A94"/><circle cx="19" cy="12" r="6" fill="#0F6B66"/><circle cx="25" cy="20" r="3" fill="#A8D0CB"/></svg>)");
  // Checks only the last dot and the closing tag; scatter dots have radius 2.
  EXPECT_NE(
      family_of(K::scatter).icon().find(R"(<circle cx="26" cy="13" r="2" fill="#0F6B66"/></svg>)"),
      std::string::npos);
}

}  // namespace
}  // namespace chart
