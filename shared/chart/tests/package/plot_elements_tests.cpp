// The pie, doughnut and waterfall plot elements, their icons and the waterfall sample.
#include <string>

#include <gtest/gtest.h>

#include "chart/family.h"
#include "chart/plot.h"
#include "part_check.h"

namespace chart {
namespace {

using testing_check::has;

// The block in plot.pie picks the element, not the kind asked for. Its doughnut flag gives
// doughnutChart with a hole size, and without a block even the doughnut family writes a plain
// pieChart with its first slice at angle 0.
TEST(PiePlotElement, AngleHoleAndDefaults) {
  PlotParts parts;
  parts.primary_series = "<S/>";
  ChartPlot plot;
  plot.pie = PieBlock{};
  plot.pie->angle = 90;
  EXPECT_EQ(family_of(ChartKind::pie).plot_xml({}, plot, parts),
            R"(<c:pieChart><c:varyColors val="1"/><S/><c:firstSliceAng val="90"/></c:pieChart>)");
  plot.pie->doughnut = true;
  plot.pie->hole = 50;
  EXPECT_EQ(
      family_of(ChartKind::doughnut).plot_xml({}, plot, parts),
      R"(<c:doughnutChart><c:varyColors val="1"/><S/><c:firstSliceAng val="90"/><c:holeSize val="50"/></c:doughnutChart>)");
  plot.pie.reset();
  EXPECT_EQ(family_of(ChartKind::doughnut).plot_xml({}, plot, parts),
            R"(<c:pieChart><c:varyColors val="1"/><S/><c:firstSliceAng val="0"/></c:pieChart>)");
}

// The first slice runs from 16,3 to 16,29 around the centre 16,16, which is exactly half the
// circle. At 180 degrees the large-arc flag has to stay 0, so the form with flag 1 is checked to
// be absent.
TEST(PiePlotElement, Icons) {
  const std::string pie = family_of(ChartKind::pie).icon();
  EXPECT_TRUE(has(
      pie,
      R"(<path d="M16,16 L16.00,3.00 A13,13 0 0 1 16.00,29.00 Z" fill="#0F6B66" stroke="white" stroke-width="0.8"/>)"))
      << pie;
  EXPECT_TRUE(has(pie, R"( A13,13 0 0 1 )"));
  EXPECT_FALSE(has(pie, R"( A13,13 0 1 1 )"));
  EXPECT_FALSE(has(pie, "<circle"));
  EXPECT_TRUE(pie.ends_with("</svg>"));
  // The hole is a white circle drawn last, over the slices; its radius of 6.5 is half the pie's
  // 13.
  EXPECT_TRUE(has(family_of(ChartKind::doughnut).icon(),
                  R"(<circle cx="16" cy="16" r="6.5" fill="white"/></svg>)"));
}

TEST(WaterfallPlotElement, SampleAndIcon) {
  const ChartData sample = family_of(ChartKind::waterfall).sample_sheet();
  EXPECT_EQ(sample.kind, ChartKind::waterfall);
  ASSERT_EQ(sample.categories.size(), 6U);
  EXPECT_EQ(sample.categories.back(), "2026");
  ASSERT_EQ(sample.series.size(), 1U);
  EXPECT_EQ(sample.series[0].name, "Value");
  EXPECT_EQ(sample.series[0].values.back(), 105.0);
  // There are six categories, so index 5 is the last one, "2026", in the only series, 0.
  EXPECT_EQ(sample.totals, (std::vector<TotalPair>{{5, 0}}));
  // The bars hang together like a real waterfall. The first covers y 16 to 27, the second 9 to 16,
  // the third falls from 9 to 12, and the total stands from 12 down to the base line at 27.
  EXPECT_EQ(family_of(ChartKind::waterfall).icon(),
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">)"
            R"(<rect x="3" y="27" width="26" height="1" fill="#6E7877"/>)"
            R"(<rect x="5" y="16" width="5" height="11" fill="#4F9A94"/>)"
            R"(<rect x="11" y="9" width="5" height="7" fill="#4F9A94"/>)"
            R"(<rect x="17" y="9" width="5" height="3" fill="#A8D0CB"/>)"
            R"(<rect x="23" y="12" width="5" height="15" fill="#0F6B66"/></svg>)");
}

TEST(WaterfallPlotElement, BarsHiddenSeriesAndConnectors) {
  const ChartData sample = family_of(ChartKind::waterfall).sample_sheet();
  PlotParts parts;
  parts.primary_series = "<B/>";
  ChartPlot plot;
  plot.gap = 50;
  plot.overlap = 100;
  // With no secondary series and no connectors the bar chart is the whole output, so equality is
  // checked here and fragments below.
  EXPECT_EQ(
      family_of(ChartKind::waterfall).plot_xml(sample, plot, parts),
      R"(<c:barChart><c:barDir val="col"/><c:grouping val="stacked"/><c:varyColors val="0"/><B/><c:gapWidth val="50"/><c:overlap val="100"/><c:axId val="111111111"/><c:axId val="222222222"/></c:barChart>)");
  parts.secondary_series = "<H/>";
  plot.connectors = Connectors{};
  // The added 1e-17 is under half the gap between neighbouring doubles near 1/6, so the sum is 1/6
  // again and must print as 0.16666666666666666.
  plot.connectors->half_length = 1.0 / 6.0 + 1e-17;
  const std::string text = family_of(ChartKind::waterfall).plot_xml(sample, plot, parts);
  EXPECT_TRUE(has(
      text,
      R"(<c:lineChart><c:grouping val="standard"/><c:varyColors val="0"/><H/><c:marker val="1"/><c:axId val="333333333"/><c:axId val="444444444"/></c:lineChart>)"));
  EXPECT_TRUE(has(
      text,
      R"(<c:scatterChart><c:scatterStyle val="lineMarker"/><c:varyColors val="0"/><c:ser><c:idx val="10"/><c:order val="10"/><c:tx><c:v>Connectors</c:v></c:tx>)"));
  EXPECT_TRUE(has(
      text,
      R"(<c:errBars><c:errDir val="x"/><c:errBarType val="both"/><c:errValType val="fixedVal"/><c:noEndCap val="1"/><c:val val="0.16666666666666666"/><c:spPr><a:ln w="9525">)"));
  // Six bars have five gaps, hence rows 2 to 6 and five points. The first sits at x 1.5, midway
  // between bars 1 and 2. With a gap of 50 a bar is 1/1.5 wide, which leaves 1/3 between bars, and
  // a half length of 1/6 each way fills it.
  EXPECT_TRUE(has(
      text,
      R"(<c:xVal><c:numRef><c:f>Sheet1!$Q$2:$Q$6</c:f><c:numCache><c:formatCode>General</c:formatCode><c:ptCount val="5"/><c:pt idx="0"><c:v>1.5</c:v></c:pt>)"));
  EXPECT_TRUE(has(
      text,
      R"(<c:yVal><c:numRef><c:f>Sheet1!$R$2:$R$6</c:f><c:numCache><c:formatCode>General</c:formatCode><c:ptCount val="5"/><c:pt idx="0"><c:v>100</c:v></c:pt>)"));
  // The connectors share the bars' axis ids, while the hidden line series has its own pair.
  EXPECT_TRUE(text.ends_with(
      R"(<c:smooth val="0"/></c:ser><c:axId val="111111111"/><c:axId val="222222222"/></c:scatterChart>)"));
}

}  // namespace
}  // namespace chart
