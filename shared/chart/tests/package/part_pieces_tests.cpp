// Edge cases of the chart part's pieces on small hand-made plots.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chart/chart_part.h"
#include "chart/chart_xml.h"
#include "package/part_labels.h"
#include "part_check.h"

namespace chart::part_pieces_tests {
namespace {

using Kind = ThemeColorRef::Kind;

using testing_check::has;

// Three categories whose texts hold characters with a meaning in XML, and two full series. The
// -2.0 gives the first series one negative point.
ChartData three_by_two(ChartKind kind) {
  ChartData data;
  data.kind = kind;
  data.categories = {"a&b", "c<d", "it's"};
  data.series = {ChartSeries{"One", {1.0, -2.0, 3.0}}, ChartSeries{"Two", {4.0, 5.0, 6.0}}};
  return data;
}

// Builds a plot with one look per series, named S0, S1 and so on, coloured from accent 1 upwards,
// with centred labels and the format 0.0. The value range is 0 to 100 without a step. The count of
// looks may differ from the count of data series, which the Other test relies on.
ChartPlot plot_of(ChartKind kind, std::size_t series = 2) {
  ChartPlot plot;
  plot.kind = kind;
  plot.value_axis_shown = true;
  plot.value_scale = ValueRange{0, 100, std::nullopt};
  for (std::size_t i = 0; i < series; ++i) {
    SeriesLook look;
    look.name = "S" + std::to_string(i);
    look.colour = ThemeColorRef{Kind::accent, static_cast<std::int32_t>(i + 1)};
    look.number_format = "0.0";
    look.label_place = LabelPosition::centre;
    plot.series_looks.push_back(look);
  }
  return plot;
}

// Default SheetCells give the layout the tests expect: category texts in column A from row 2,
// series names in row 1 and values below them from column B on.
std::string part(const ChartData& data, const ChartPlot& plot) {
  return write_chart_part(data, plot, SheetCells{});
}

TEST(ChartPartSeries, CachesNamesAndEscapes) {
  const ChartData data = three_by_two(ChartKind::clustered);
  const std::string text = part(data, plot_of(ChartKind::clustered));
  // The ampersand and the less-than sign are escaped in the cached text, while the apostrophe
  // stays as it is.
  EXPECT_TRUE(has(
      text,
      R"(<c:pt idx="0"><c:v>a&amp;b</c:v></c:pt><c:pt idx="1"><c:v>c&lt;d</c:v></c:pt><c:pt idx="2"><c:v>it's</c:v></c:pt>)"));
  // The second series has index 1 and its name in C1, since column A is taken by the categories
  // and the first series has B.
  EXPECT_TRUE(has(
      text, R"(<c:ser><c:idx val="1"/><c:order val="1"/><c:tx><c:strRef><c:f>Sheet1!$C$1</c:f>)"));
  EXPECT_TRUE(has(text, R"(<c:f>Sheet1!$A$2:$A$4</c:f>)"));
  EXPECT_TRUE(has(text, R"(<c:val><c:numRef><c:f>Sheet1!$B$2:$B$4</c:f>)"));
  EXPECT_TRUE(has(text, R"(<c:invertIfNegative val="0"/>)"));
  EXPECT_FALSE(has(text, "<c:smooth"));
  ChartData line = data;
  line.kind = ChartKind::line;
  ChartPlot line_plot = plot_of(ChartKind::line);
  // A line series must state smooth as 0 right after its values; a clustered column series,
  // checked above, must not have the element at all.
  EXPECT_TRUE(has(part(line, line_plot), R"(</c:val><c:smooth val="0"/></c:ser>)"));
}

TEST(ChartPartSeries, EmptySeriesAndPies) {
  ChartData data = three_by_two(ChartKind::pie);
  // A series with no value at all, still as long as the category list.
  data.series.push_back(ChartSeries{"Three", {std::nullopt, std::nullopt, std::nullopt}});
  const std::string pie = part(data, plot_of(ChartKind::pie, 3));
  // A pie draws a single series, so the other two are left out of the part, and it has no axes.
  EXPECT_EQ(testing_check::check_part(pie).series_indices.size(), 1U);
  EXPECT_FALSE(has(pie, "<c:catAx>"));
  ChartData column = data;
  column.kind = ChartKind::clustered;
  const std::string text = part(column, plot_of(ChartKind::clustered, 3));
  // In a column chart the empty series stays, in column D, with a count of 3 and no points: the
  // cache keeps its length although there is nothing to list.
  EXPECT_TRUE(has(
      text,
      R"(<c:f>Sheet1!$D$2:$D$4</c:f><c:numCache><c:formatCode>General</c:formatCode><c:ptCount val="3"/></c:numCache>)"));
}

TEST(ChartPartSeries, OtherInThePlainLayout) {
  ChartData data = three_by_two(ChartKind::stacked);
  data.series.push_back(ChartSeries{"Three", {1.0, 1.0, 1.0}});
  data.series.push_back(ChartSeries{"Four", {2.0, 2.0, 2.0}});
  // Four data series but five looks, the extra look being that of Other at index 2. Series 0 and 1
  // stay visible; the last two are folded into Other.
  ChartPlot plot = plot_of(ChartKind::stacked, 5);
  plot.other = 2;
  plot.legend_shown = true;
  const std::string text = part(data, plot);
  // Other at index 2 in column G (4 + 3); the folded series keep D and E and are hidden.
  EXPECT_TRUE(has(
      text, R"(<c:ser><c:idx val="2"/><c:order val="2"/><c:tx><c:strRef><c:f>Sheet1!$G$1</c:f>)"));
  EXPECT_TRUE(has(text, R"(<c:f>Sheet1!$G$2:$G$4</c:f>)"));
  EXPECT_TRUE(has(text, R"(<c:f>Sheet1!$D$2:$D$4</c:f>)"));
  EXPECT_TRUE(has(text, R"(<c:f>Sheet1!$E$2:$E$4</c:f>)"));
  // The folded series are drawn in a second bar group on its own pair of axes, and that pair must
  // be defined in the part too, or check_part reports its ids as not defined.
  EXPECT_TRUE(has(text, R"(<c:axId val="333333333"/><c:axId val="444444444"/></c:barChart>)"));
  EXPECT_TRUE(has(text, std::string(xml::hidden_axis_pair)));
  // Other takes index 2, so the folded series move on to 3 and 4, and these are the legend entries
  // that must be deleted.
  EXPECT_TRUE(has(
      text,
      R"(<c:legendEntry><c:idx val="3"/><c:delete val="1"/></c:legendEntry><c:legendEntry><c:idx val="4"/>)"));
  const auto facts = testing_check::check_part(text);
  // The streamed message is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(facts.problems.empty()) << facts.problems.front();
}

TEST(ChartPartSeries, HiddenLineSeries) {
  ChartData data = three_by_two(ChartKind::line);
  ChartPlot plot = plot_of(ChartKind::line);
  // Line widths are written in EMU, 12700 to the point: 2.25 * 12700 = 28575.
  plot.series_looks[0].line_width = 2.25F;
  plot.series_looks[0].hidden = true;
  Format dashed;
  // The same dash is set on the whole series and on its second point. As the series is hidden,
  // neither may reach the part, and the point gets no c:dPt of its own.
  dashed.line = Line{std::nullopt, std::nullopt, Dash::dash};
  plot.formats.emplace_back(Element{Element::Series{0}}, dashed);
  plot.formats.emplace_back(Element{Element::Point{0, 1}}, dashed);
  const std::string text = part(data, plot);
  // A hidden line keeps its width but is given no fill, and its markers are switched off, so
  // nothing of it is drawn.
  EXPECT_TRUE(has(
      text,
      R"(<c:spPr><a:ln w="28575" cap="rnd"><a:noFill/><a:round/></a:ln></c:spPr><c:marker><c:symbol val="none"/></c:marker>)"));
  EXPECT_FALSE(has(text, "prstDash"));
  EXPECT_FALSE(has(text, "<c:dPt>"));
}

TEST(ChartPartLabels, SeriesLabels) {
  ChartData data = three_by_two(ChartKind::stacked100);
  ChartPlot plot = plot_of(ChartKind::stacked100);
  // The quotes inside this format must come out escaped, as it is written into an attribute.
  plot.series_looks[0].number_format = R"(0.0" m")";
  plot.series_looks[1].label_place = LabelPosition::automatic;
  const std::string text = part(data, plot);
  // A 100% stacked chart labels the share of each point, not its value.
  EXPECT_TRUE(has(
      text,
      R"(<c:showVal val="0"/><c:showCatName val="0"/><c:showSerName val="0"/><c:showPercent val="1"/>)"));
  EXPECT_TRUE(has(text, R"(<c:numFmt formatCode="0.0&quot; m&quot;" sourceLinked="0"/>)"));
  // Centre comes from the first series. The second is automatic and must have no dLblPos, so
  // showLegendKey follows its text properties directly.
  EXPECT_TRUE(has(text, R"(</c:txPr><c:dLblPos val="ctr"/><c:showLegendKey)"));
  EXPECT_TRUE(has(text, R"(</c:txPr><c:showLegendKey)"));  // position 7: none
  EXPECT_FALSE(has(text, "<c:dLbl>"));
  plot.labels_shown = false;
  // Switching labels off drops the whole label block, not just its contents.
  EXPECT_FALSE(has(part(data, plot), "<c:dLbls>"));
  plot.labels_shown = true;
  plot.series_looks[0].hidden = true;
  EXPECT_EQ(testing_check::check_part(part(data, plot)).problems.size(), 0U);
}

TEST(ChartPartLabels, StackedColumnsRefuseOutsideEnd) {
  ChartData data = three_by_two(ChartKind::stacked);
  ChartPlot plot = plot_of(ChartKind::stacked);
  // Both levels are tested: the position for the whole series and that of its second point.
  // Neither outEnd nor t may be written for a stacked column.
  plot.series_looks[0].label_place = LabelPosition::out_end;
  plot.series_looks[0].labels.resize(3);
  plot.series_looks[0].labels[1].position = LabelPosition::top;
  const std::string text = part(data, plot);
  EXPECT_FALSE(has(text, R"(val="outEnd")"));
  EXPECT_FALSE(has(text, R"(<c:dLblPos val="t"/>)"));
}

// One row of the table below: the label to write, the value given to the points, and the pieces of
// XML that must and must not occur in the result.
struct PointCase {
  std::string name;
  ChartKind kind;
  PointLabel label;
  std::optional<double> value;
  bool scatter;
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

TEST(ChartPartLabels, PointLabels) {
  ChartPlot plot = plot_of(ChartKind::clustered);
  // Typed text for point 4 of series 0, the point each row of the table writes. The deleted row
  // can thus check that the text is dropped.
  plot.typed_labels = {TypedLabel{0, 4, "typed <x>"}};
  PointLabel moved;
  moved.offset = {0.05F, 0.1F};
  PointLabel deleted = moved;
  deleted.hidden = true;
  PointLabel boxed;
  boxed.boxed = true;
  boxed.position = LabelPosition::automatic;
  PointLabel overflowed;
  // One non-finite component is enough to drop the whole layout, although the other is a valid
  // 0.1.
  overflowed.offset = {std::numeric_limits<float>::quiet_NaN(), 0.1F};
  // The sign of the vertical offset depends on the chart. For an offset of 0.1 a column with value
  // -1 gives -0.1, and so does a horizontal bar with value 1, while a scatter point keeps 0.1 even
  // with value -1.
  std::vector<PointCase> cases{
      {"non-finite offset",
       ChartKind::clustered,
       overflowed,
       1.0,
       false,
       {"<c:dLbl>"},
       {"<c:layout>", "nan"}},
      {"plain offsets",
       ChartKind::clustered,
       PointLabel{},
       1.0,
       false,
       {R"(<c:spPr><a:noFill/><a:ln><a:noFill/></a:ln></c:spPr>)", R"(<c:dLblPos val="ctr"/>)"},
       {"<c:layout>"}},
      {"moved",
       ChartKind::clustered,
       moved,
       1.0,
       false,
       {R"(<c:layout><c:manualLayout><c:x val="0.05"/><c:y val="0.1"/></c:manualLayout></c:layout>)"},
       {}},
      {"negative column", ChartKind::clustered, moved, -1.0, false, {R"(<c:y val="-0.1"/>)"}, {}},
      {"horizontal bar", ChartKind::bar_clustered, moved, 1.0, false, {R"(<c:y val="-0.1"/>)"}, {}},
      {"scatter unchanged", ChartKind::scatter, moved, -1.0, true, {R"(<c:y val="0.1"/>)"}, {}},
      {"deleted",
       ChartKind::clustered,
       deleted,
       1.0,
       false,
       {R"(<c:dLbl><c:idx val="4"/><c:delete val="1"/></c:dLbl>)"},
       {"layout", "typed"}},
      {"boxed, no position",
       ChartKind::clustered,
       boxed,
       1.0,
       false,
       {R"(<c:spPr><a:solidFill><a:schemeClr val="accent1"/></a:solidFill><a:ln>)"},
       {"c:dLblPos"}},
  };
  for (const PointCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The kind is set on both the plot and the context, so that the two agree in each row.
    plot.kind = c.kind;
    package_detail::LabelContext context;
    context.kind = c.kind;
    // Five equal values, so that index 4, used in the call below, is the last valid one. The
    // context keeps only pointers to this list and to the plot, so both must outlive the call.
    const std::vector<std::optional<double>> values(5, c.value);
    context.values = &values;
    context.default_fill = ShadedColour{ThemeColorRef{Kind::accent, 1}, 0};
    context.default_position = 1;
    context.plot = &plot;
    context.series = 0;
    context.scatter = c.scatter;
    const std::string text = package_detail::write_point_label(context, 4, c.label);
    for (const std::string& p : c.present)
      EXPECT_TRUE(has(text, p)) << text;
    for (const std::string& a : c.absent)
      EXPECT_FALSE(has(text, a)) << text;
  }
  // A typed text wins over the cell-range field; a turned label carries the rotation.
  package_detail::LabelContext context;
  context.kind = ChartKind::clustered;
  context.plot = &plot;
  // With a range extension set, a label without typed text becomes a field that reads from a cell
  // range. Point 4 has typed text and point 3 has none, so the two calls below take different
  // branches.
  context.range_extension = std::string(xml::label_range_ext);
  Format turned;
  turned.turned = true;
  context.labels_format = turned;
  plot.kind = ChartKind::clustered;
  const std::string typed = package_detail::write_point_label(context, 4, moved);
  EXPECT_TRUE(has(typed, "<a:t>typed &lt;x&gt;</a:t>"));
  // Rotation is in 60000ths of a degree, so -5400000 is -90 degrees. With rich text the rotation
  // sits in its own body properties, and there is no separate c:txPr.
  EXPECT_TRUE(has(typed, R"(<c:tx><c:rich><a:bodyPr rot="-5400000" vert="horz"/>)"));
  EXPECT_FALSE(has(typed, "CELLRANGE"));
  EXPECT_FALSE(has(typed, "<c:txPr>"));
  const std::string field = package_detail::write_point_label(context, 3, moved);
  // The field id ends in the point index padded with zeros, here 3, which gives labels of
  // different points different ids.
  EXPECT_TRUE(has(field, "8A7B-000000000003}"));
  EXPECT_TRUE(has(field, std::string(package_detail::cell_range_extension)));
  // Pins the length of the constant, so an edit that adds or drops a character fails here.
  EXPECT_EQ(package_detail::cell_range_extension.size(), 203U);
}

TEST(ChartPartAxes, ValueAxisBody) {
  ChartPlot plot = plot_of(ChartKind::clustered, 3);
  // The first two series are auxiliary and have the format 0.0. The axis must skip them and take
  // 0% from the third.
  plot.series_looks[0].auxiliary = true;
  plot.series_looks[1].auxiliary = true;
  plot.series_looks[2].number_format = "0%";
  plot.axes.title = "Revenue";
  plot.formats.emplace_back(Element{Element::Gridlines{}}, Format{});
  const std::string left = write_axis_xml(plot, "l", true);
  EXPECT_TRUE(has(left, R"(<c:numFmt formatCode="0%" sourceLinked="0"/>)"));
  // 6350 EMU is a line of half a point, written although the Gridlines format itself is empty.
  EXPECT_TRUE(has(left, R"(<c:majorGridlines><c:spPr><a:ln w="6350">)"));
  EXPECT_TRUE(has(left, R"(<c:title><c:tx><c:rich><a:bodyPr rot="-5400000" vert="horz"/>)"));
  EXPECT_TRUE(has(
      left,
      R"(<c:majorTickMark val="out"/><c:minorTickMark val="none"/><c:tickLblPos val="nextTo"/>)"));
  // The title is turned only on a vertical axis; at the bottom no rotation may occur.
  EXPECT_FALSE(has(write_axis_xml(plot, "b", true), "rot=\"-5400000\""));
  // With false as the last argument the axis leaves out gridlines and title, though the plot has
  // both.
  const std::string second = write_axis_xml(plot, "r", false);
  EXPECT_FALSE(has(second, "Gridlines"));
  EXPECT_FALSE(has(second, "<c:title>"));
  // A break in the axis removes gridlines, tick marks and tick labels from the same plot. The
  // setting stays on for the checks that follow.
  plot.axes.cut = Break{};
  const std::string broken = write_axis_xml(plot, "l", true);
  EXPECT_FALSE(has(broken, "Gridlines"));
  EXPECT_TRUE(has(
      broken,
      R"(<c:majorTickMark val="none"/><c:minorTickMark val="none"/><c:tickLblPos val="none"/>)"));
  plot.value_axis_shown = false;
  EXPECT_TRUE(write_axis_xml(plot, "l", true).starts_with(R"(<c:delete val="1"/>)"));
  // Listing series 1 for a second axis brings the left axis back, even though value_axis_shown is
  // still false.
  plot.axes.second = {1};
  EXPECT_TRUE(has(write_axis_xml(plot, "l", true), R"(<c:delete val="0"/><c:axPos val="l"/>)"));
}

TEST(ChartPartAxes, PositionsRangesAndCrossing) {
  const ChartData data = three_by_two(ChartKind::bar_clustered);
  ChartPlot plot = plot_of(ChartKind::bar_clustered);
  // Horizontal bars swap the sides: categories go to the left and values to the bottom.
  plot.horizontal = true;
  std::string axes = write_category_axes(data, plot, {});
  EXPECT_TRUE(has(
      axes,
      R"(<c:catAx><c:axId val="111111111"/><c:scaling><c:orientation val="minMax"/></c:scaling><c:delete val="0"/><c:axPos val="l"/>)"));
  EXPECT_TRUE(has(
      axes,
      R"(<c:max val="100"/><c:min val="0"/></c:scaling><c:delete val="0"/><c:axPos val="b"/>)"));
  EXPECT_TRUE(has(axes, R"(<c:crosses val="autoZero"/><c:crossBetween val="between"/>)"));
  // Moving the value axis to the far side puts it at the top for horizontal bars, and makes it
  // cross at the maximum instead of at zero. The new range also has a step, which becomes
  // majorUnit.
  plot.axes.right = true;
  plot.value_scale = ValueRange{0.5, 2.25, 0.25};
  axes = write_category_axes(data, plot, {});
  EXPECT_TRUE(has(
      axes,
      R"(<c:max val="2.25"/><c:min val="0.5"/></c:scaling><c:delete val="0"/><c:axPos val="t"/>)"));
  EXPECT_TRUE(has(
      axes, R"(<c:crosses val="max"/><c:crossBetween val="between"/><c:majorUnit val="0.25"/>)"));
  // An area chart crosses at the middle of the categories, not between them. The data is still
  // that of a bar chart, so the kind is taken from the plot.
  ChartPlot area = plot_of(ChartKind::area);
  EXPECT_TRUE(has(write_category_axes(data, area, {}), R"(<c:crossBetween val="midCat"/>)"));
  // An infinite bound is left out on its own; the finite minimum of 0 is still written.
  area.value_scale = ValueRange{0, std::numeric_limits<double>::infinity(), std::nullopt};
  EXPECT_TRUE(has(write_category_axes(data, area, {}),
                  R"(<c:orientation val="minMax"/><c:min val="0"/></c:scaling>)"));
}

TEST(ChartPartAxes, DateAxes) {
  ChartData data = three_by_two(ChartKind::line);
  ChartPlot plot = plot_of(ChartKind::line);
  // Serial day numbers one week apart, with days as the base unit.
  plot.date_axis = DateAxisFacts{1, {45292, 45299, 45306}, DateUnit::days};
  // A step of two weeks is converted to the unit of the axis: 2 * 7 = 14 days.
  plot.axes.date.every = DateStep{2, DateUnit::weeks};
  std::string axes = write_category_axes(data, plot, {});
  EXPECT_TRUE(has(axes, R"(<c:dateAx>)"));
  EXPECT_TRUE(has(axes, R"(<c:numFmt formatCode="d mmm" sourceLinked="0"/>)"));
  EXPECT_TRUE(has(
      axes,
      R"(<c:baseTimeUnit val="days"/><c:majorUnit val="14"/><c:majorTimeUnit val="days"/></c:dateAx>)"));
  const std::string text = part(data, plot);
  EXPECT_EQ(testing_check::check_part(text).problems.size(), 0U);
  // On a date axis the categories are cached as numbers with a date format, not as the category
  // texts.
  EXPECT_TRUE(has(
      text,
      R"(<c:cat><c:numRef><c:f>Sheet1!$A$2:$A$4</c:f><c:numCache><c:formatCode>d mmm</c:formatCode><c:ptCount val="3"/><c:pt idx="0"><c:v>45292</c:v></c:pt>)"));
  // Monthly dates drawn as categories with a tick every three months.
  plot.date_axis = DateAxisFacts{std::nullopt, {45292, 45323, 45352}, DateUnit::months};
  plot.axes.date.every = DateStep{3, DateUnit::months};
  axes = write_category_axes(data, plot, {});
  EXPECT_TRUE(has(axes, R"(<c:tickLblSkip val="3"/><c:tickMarkSkip val="3"/>)"));
  // One tick a month means one for each category, so no skip is written.
  plot.axes.date.every = DateStep{1, DateUnit::months};
  EXPECT_FALSE(has(write_category_axes(data, plot, {}), "tickLblSkip"));
}

TEST(ChartPartDocument, TitleLayoutAndLegend) {
  ChartPlot plot = plot_of(ChartKind::doughnut, 1);
  plot.pie = PieBlock{};
  plot.pie->title = "Q&A";
  plot.pie->title_position = {0.25F, 0.5F};
  plot.pie->legend_shown = true;
  plot.pie->legend_box = Box{0.1F, 0.2F, 0.3F, 0.4F};
  plot.legend_shown = true;
  // Sizes are written in hundredths of a point, so the 1300 expected below is a bold title of 13
  // points for a font size of 10.
  plot.font_size = 10;
  const std::string text = write_chart_space(plot, "", "", {}, false);
  EXPECT_TRUE(has(
      text,
      R"(<a:defRPr sz="1300" b="1"/></a:pPr><a:r><a:rPr lang="en-US" sz="1300" b="1"/><a:t>Q&amp;A</a:t>)"));
  EXPECT_TRUE(has(
      text,
      R"(<c:x val="0.25"/><c:y val="0.5"/></c:manualLayout></c:layout><c:overlay val="1"/></c:title><c:autoTitleDeleted val="0"/>)"));
  EXPECT_TRUE(has(
      text,
      R"(<c:layout><c:manualLayout><c:xMode val="edge"/><c:yMode val="edge"/><c:x val="0.1"/><c:y val="0.2"/><c:w val="0.3"/><c:h val="0.4"/></c:manualLayout></c:layout><c:overlay val="0"/>)"));
  // One bad number in a box drops the whole box: the legend falls back to its plain position and
  // the plot area to an empty layout. No attribute may be left with an empty value.
  plot.pie->legend_box.w = std::numeric_limits<float>::infinity();
  plot.plot_box = Box{0.1F, std::numeric_limits<float>::quiet_NaN(), 0.5F, 0.5F};
  const std::string overflowed = write_chart_space(plot, "", "", {}, false);
  EXPECT_TRUE(has(overflowed, R"(<c:plotArea><c:layout/>)"));
  EXPECT_TRUE(has(overflowed, R"(<c:legend><c:legendPos val="t"/><c:overlay val="0"/>)"));
  EXPECT_FALSE(has(overflowed, R"(val="")"));
  // Without a title the part must state that the automatic one is deleted, or the application
  // could show its own.
  plot.pie->title.clear();
  EXPECT_TRUE(has(write_chart_space(plot, "", "", {}, false),
                  R"(<c:chart><c:autoTitleDeleted val="1"/><c:plotArea>)"));
}

TEST(ChartPartScatter, BubbleSizesAndSingleSeries) {
  ChartData data;
  data.kind = ChartKind::bubble;
  data.categories = {"p", "q", "r"};
  data.series = {ChartSeries{"G", {1.0, 2.0, 3.0}}};
  // The 0.0 in the second list is the size of point 1. That point is left out without renumbering
  // the rest; otherwise the third point would take idx 1 and the check below would fail.
  data.scatter = ScatterData{{1.0, 2.0, 3.0}, {4.0, 0.0, 6.0}, {0, 0, 0}, {}};
  ChartPlot plot = plot_of(ChartKind::bubble, 1);
  plot.scatter = ScatterPlot{};
  plot.scatter->sizing = BubbleSizing::width;
  plot.scatter->x_range = ValueRange{0, 2.5, std::nullopt};
  // Without a value range the value axis falls back to 0 to 1, while the x axis keeps its own
  // range up to 2.5.
  plot.value_scale.reset();
  plot.scatter->trends = {Trend{}};
  std::string text = part(data, plot);
  EXPECT_TRUE(has(text, R"(<c:sizeRepresents val="w"/><c:axId val="111111111"/>)"));
  EXPECT_TRUE(has(text, R"(<c:max val="2.5"/><c:min val="0"/>)"));
  EXPECT_TRUE(has(
      text,
      R"(<c:axId val="222222222"/><c:scaling><c:orientation val="minMax"/><c:max val="1"/><c:min val="0"/>)"));
  EXPECT_TRUE(has(text, R"(<c:tx><c:v>All points</c:v></c:tx>)"));
  EXPECT_TRUE(has(text, R"(<c:f>Sheet1!$B$2:$B$4</c:f>)"));
  EXPECT_TRUE(has(text, R"(<c:f>Sheet1!$C$2:$C$4</c:f>)"));
  // The point with size 0 has no point in any cache.
  EXPECT_FALSE(has(text, R"(<c:pt idx="1">)"));
  const auto facts = testing_check::check_part(text);
  EXPECT_TRUE(facts.problems.empty()) << facts.problems.front();
  EXPECT_FALSE(has(text, "majorGridlines"));
  // Area is the default meaning of bubble size in the format, so the element is left out.
  plot.scatter->sizing = BubbleSizing::area;
  // Scatter charts get gridlines only when a Gridlines format is present, and an empty format
  // gives a bare element without line properties.
  plot.formats.emplace_back(Element{Element::Gridlines{}}, Format{});
  text = part(data, plot);
  EXPECT_FALSE(has(text, "sizeRepresents"));
  EXPECT_TRUE(has(text, R"(<c:axPos val="l"/><c:majorGridlines/><c:numFmt)"));
}

}  // namespace
}  // namespace chart::part_pieces_tests
