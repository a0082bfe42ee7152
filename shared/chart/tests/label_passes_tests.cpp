// The label layout's placement passes (lines, pies and doughnuts, areas, scatter and bubble
// charts) and the passes every chart shares (moved labels, colours against fills, leader lines).
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "chart/label_layout.h"
#include "chart/layout.h"
#include "chart/measure.h"
#include "layout_support.h"

namespace chart::label_passes_tests {
namespace {

using K = ChartKind;
const ThemeColorRef tx1{ThemeColorRef::Kind::text, 1};
const ThemeColorRef bg1{ThemeColorRef::Kind::background, 1};
const ChartMetrics metrics{400, 300, 10};

ChartData data_from_rows(K kind, std::vector<std::vector<std::optional<double>>> rows,
                         std::vector<std::string> categories = {}) {
  ChartData data;
  data.kind = kind;
  std::size_t n = 0;
  for (const auto& r : rows)
    n = std::max(n, r.size());
  data.categories = categories;
  for (std::size_t c = data.categories.size(); c < n; ++c)
    data.categories.push_back("C" + std::to_string(c));
  for (std::size_t s = 0; s < rows.size(); ++s) {
    data.series.push_back(ChartSeries{"S" + std::to_string(s), std::move(rows[s])});
  }
  return data;
}

// A bare plot on a 400 x 300 frame whose plot box is the whole frame.
ChartPlot bare_plot(K kind, std::size_t series,
                    std::optional<ValueRange> range = ValueRange{0, 100, {}}) {
  ChartPlot plot;
  plot.kind = kind;
  plot.width = 400;
  plot.height = 300;
  plot.plot_box = Box{0, 0, 1, 1};
  plot.value_scale = range;
  plot.theme = test::theme();
  plot.series_looks.resize(series);
  return plot;
}

std::optional<LabelPosition> position_of(const ChartPlot& plot, std::size_t s, std::size_t c) {
  const auto& row = plot.series_looks[s].labels;
  return c < row.size() ? row[c].position : std::nullopt;
}
bool hidden_at(const ChartPlot& plot, std::size_t s, std::size_t c) {
  const auto& row = plot.series_looks[s].labels;
  return c < row.size() && row[c].hidden;
}

enum class Where { above, below, hidden };

TEST(LineLabels, AboveBelowOrHiddenWhereSeriesMeet) {
  const float h = measure_text("50", TextLook{std::nullopt, 10, false}).height;
  // Values positions are 3 points per unit (0 to 100 over 300 points).
  const double near = (h + 1) / 3;  // closer than the label height + 2
  struct Case {
    std::vector<double> values;
    std::vector<Where> expected;
  };
  const std::vector<Case> cases = {
      {{50}, {Where::above}},
      {{80, 20}, {Where::above, Where::above}},
      {{50, 50 - near}, {Where::above, Where::below}},
      {{50 - near, 50}, {Where::below, Where::above}},  // sorted by value, not series
      {{50, 50 - near, 50 - 2 * near}, {Where::above, Where::below, Where::hidden}},
      {{50, 50 - near, 5}, {Where::above, Where::below, Where::above}},
  };
  for (const auto& c : cases) {
    std::vector<std::vector<std::optional<double>>> rows;
    for (double v : c.values)
      rows.push_back({v});
    const ChartData data = data_from_rows(K::line, rows);
    ChartPlot plot = bare_plot(K::line, rows.size());
    layout_line_labels(plot, data, Style{}, metrics, {});
    for (std::size_t s = 0; s < c.values.size(); ++s) {
      SCOPED_TRACE(::testing::Message() << "series " << s << " of " << c.values.size());
      const Where got = hidden_at(plot, s, 0)                              ? Where::hidden
                        : position_of(plot, s, 0) == LabelPosition::bottom ? Where::below
                                                                           : Where::above;
      EXPECT_EQ(got, c.expected[s]);
    }
  }
}

TEST(LineLabels, MovedAndMissingPointsTakeNoPart) {
  const ChartData data =
      data_from_rows(K::line, {{50.0, 50.0}, {std::nullopt, 49.9}, {49.8, 49.8}});
  ChartPlot plot = bare_plot(K::line, 3);
  const std::vector<MovedLabel> moved{MovedLabel{1, 1, {0.1F, 0.1F}, 49.9, false}};
  layout_line_labels(plot, data, Style{}, metrics, moved);
  // Category 0: series 1 is missing, so series 2 goes below series 0; category 1: the moved
  // label of series 1 is left out and is no obstacle.
  EXPECT_EQ(position_of(plot, 2, 0), LabelPosition::bottom);
  EXPECT_EQ(position_of(plot, 2, 1), LabelPosition::bottom);
  EXPECT_TRUE(plot.series_looks[1].labels.empty());
}

// A pie of 400 x 300 points whose plot box is a centred 200-point square.
struct PieCase {
  ChartPlot plot;
  ChartData data;
  Style style;
};
PieCase pie_case(K kind, std::vector<std::optional<double>> values,
                 std::vector<std::string> names) {
  PieCase out;
  out.data = data_from_rows(kind, {std::move(values)}, std::move(names));
  Format content;
  content.content = LabelContent::category;
  out.style.formats = {{Element{Element::Labels{0}}, content}};
  out.plot = bare_plot(kind, 1, std::nullopt);
  out.plot.plot_box = Box{0.25F, 1.0F / 6, 0.5F, 2.0F / 3};
  out.plot.pie = PieBlock{};
  out.plot.pie->doughnut = kind == K::doughnut;
  out.plot.formats = out.style.formats;
  return out;
}

TEST(PieLabels, InsideOutsideOrHidden) {
  // 90° for the first slice, then two 3° slices with long names, a missing and a zero slice.
  PieCase pie = pie_case(K::pie, {90.0, 3.0, 3.0, 264.0, std::nullopt, 0.0},
                         {"Q1", "A rather long name", "Another long name", "Rest", "None", "Zero"});
  pie.plot.pie->outside_labels = true;
  layout_labels(pie.plot, pie.data, pie.style, metrics);
  const LabelRow& row = pie.plot.series_looks[0].labels;
  ASSERT_EQ(row.size(), 6U);
  EXPECT_FALSE(row[0].hidden);
  EXPECT_FALSE(row[0].position);  // inside, at its default place
  EXPECT_EQ(row[1].position, LabelPosition::out_end);
  EXPECT_TRUE(row[2].hidden);  // its outside box meets the first long label's
  EXPECT_FALSE(row[3].position);
  EXPECT_TRUE(row[4].hidden);
  EXPECT_TRUE(row[5].hidden);
  EXPECT_TRUE(pie.plot.pie->outside_labels);

  PieCase inside = pie_case(K::pie, {1.0, 1.0}, {"A", "B"});
  inside.plot.pie->outside_labels = true;
  inside.plot.pie->out = {1};  // a pulled slice keeps the same room
  layout_labels(inside.plot, inside.data, inside.style, metrics);
  EXPECT_FALSE(inside.plot.pie->outside_labels);
  for (const auto& label : inside.plot.series_looks[0].labels) {
    EXPECT_FALSE(label.hidden);
    EXPECT_FALSE(label.position);
  }
}

TEST(PieLabels, TextColourByTheSliceFill) {
  // Accent 1 (dark teal) takes light text; a point filled with light 1 takes dark text.
  PieCase pie = pie_case(K::pie, {1.0, 1.0}, {"A", "B"});
  pie.plot.series_looks[0].colour = ThemeColorRef{ThemeColorRef::Kind::accent, 1};
  Format light;
  light.fill = Paint{2, 0};
  pie.plot.formats.push_back({Element{Element::Point{0, 1}}, light});
  layout_labels(pie.plot, pie.data, pie.style, metrics);
  const LabelRow& row = pie.plot.series_looks[0].labels;
  ASSERT_EQ(row.size(), 2U);
  EXPECT_EQ(row[0].text_color, bg1);
  EXPECT_FALSE(row[1].text_color);  // tx1 is the series' own label colour already
}

TEST(PieLabels, DoughnutRingHidesWhatDoesNotFit) {
  PieCase ring = pie_case(K::doughnut, {50.0, 50.0, 1.0}, {"A", "B", "A long name here"});
  ring.plot.pie->hole = 0;  // a ring as wide as the radius
  layout_labels(ring.plot, ring.data, ring.style, metrics);
  const LabelRow& row = ring.plot.series_looks[0].labels;
  ASSERT_EQ(row.size(), 3U);
  EXPECT_FALSE(row[0].hidden);
  EXPECT_FALSE(row[1].hidden);
  EXPECT_TRUE(row[2].hidden);
  EXPECT_FALSE(ring.plot.pie->outside_labels);
}

TEST(AreaLabels, InTheirBands) {
  const float w = measure_text("20", TextLook{std::nullopt, 10, false}).width;
  // One category: half a band, no nudge.
  {
    const ChartData data = data_from_rows(K::area, {{20.0}});
    ChartPlot plot = bare_plot(K::area, 1);
    layout_labels(plot, data, Style{}, metrics);
    EXPECT_TRUE(plot.series_looks[0].labels.empty());
  }
  // Two categories: nudged inwards; a band thinner than the text is hidden.
  {
    const float h = measure_text("20", TextLook{std::nullopt, 10, false}).height;
    const double thin = (h - 1) / 3;  // 3 points per unit
    const ChartData data = data_from_rows(K::area, {{20.0, 20.0}, {thin, 0.0}});
    ChartPlot plot = bare_plot(K::area, 2);
    layout_labels(plot, data, Style{}, metrics);
    const LabelRow& first = plot.series_looks[0].labels;
    ASSERT_EQ(first.size(), 2U);
    EXPECT_FLOAT_EQ(first[0].offset[0], (w / 2 + 2) / 400);
    EXPECT_FLOAT_EQ(first[1].offset[0], -(w / 2 + 2) / 400);
    EXPECT_TRUE(plot.series_looks[1].labels[0].hidden);
    EXPECT_TRUE(plot.series_looks[1].labels[1].hidden);  // value 0
  }
  // A 100 % area chart of positive values runs 0 to 1: a 50 % band of 150 points shows.
  {
    const ChartData data = data_from_rows(K::area100, {{1.0}, {1.0}});
    ChartPlot plot = bare_plot(K::area100, 2, std::nullopt);
    layout_labels(plot, data, Style{}, metrics);
    EXPECT_TRUE(plot.series_looks[0].labels.empty());
    EXPECT_TRUE(plot.series_looks[1].labels.empty());
  }
}

// A scatter chart whose markers stand where the test puts them.
struct ScatterCase {
  ChartPlot plot;
  ChartData data;
};
ScatterCase scatter_case(std::vector<std::array<double, 2>> points,
                         std::vector<std::uint64_t> groups = {}, std::size_t series = 1) {
  ScatterCase out;
  out.data.kind = K::scatter;
  out.data.scatter = ScatterData{};
  out.data.series.resize(series);
  out.plot = bare_plot(K::scatter, series);
  out.plot.scatter = ScatterPlot{};
  out.plot.scatter->labels[0] = LabelColumn::label;
  for (std::size_t i = 0; i < points.size(); ++i) {
    out.data.categories.push_back("P" + std::to_string(i));
    const std::uint64_t g = i < groups.size() ? groups[i] : 0;
    out.data.scatter->groups.push_back(g);
    out.data.scatter->labels.push_back("Second" + std::to_string(i));
    out.data.scatter->x_values.push_back(points[i][0]);
    for (std::size_t s = 0; s < series; ++s) {
      out.data.series[s].values.push_back(s == g ? std::optional<double>(points[i][1])
                                                 : std::nullopt);
    }
    out.plot.scatter->markers.push_back(ScatterMarker{points[i][0], points[i][1], 3.5, g, i});
  }
  return out;
}

TEST(ScatterLabels, LeastCrowdedCandidate) {
  // A lone point: its default side, right (or below with the series' position b).
  {
    ScatterCase one = scatter_case({{200, 150}});
    layout_scatter_labels(one.plot, one.data, Style{}, metrics, {});
    EXPECT_EQ(one.plot.series_looks[0].labels[0], PointLabel{});
    ASSERT_EQ(one.plot.scatter->placed_labels.size(), 1U);
    EXPECT_FLOAT_EQ(one.plot.scatter->placed_labels[0].left, 200 + 3 + 3.5F);
    EXPECT_EQ(one.plot.scatter->leader_rows, std::vector<bool>{false});
    // The sides are tried right first; a side other than the series' default is written.
    one.plot.series_looks[0].label_place = LabelPosition::bottom;
    layout_scatter_labels(one.plot, one.data, Style{}, metrics, {});
    EXPECT_EQ(position_of(one.plot, 0, 0), LabelPosition::right);
  }
  // Markers right of and left of the point: the label goes above.
  {
    ScatterCase crowded = scatter_case({{200, 150}, {212, 150}, {188, 150}});
    crowded.plot.scatter->labels[0] = LabelColumn::second;
    crowded.data.scatter->labels = {"Mid", "", ""};
    layout_scatter_labels(crowded.plot, crowded.data, Style{}, metrics, {});
    EXPECT_EQ(position_of(crowded.plot, 0, 0), LabelPosition::top);
  }
  // A partition line through the right-hand place sends the label left.
  {
    ScatterCase cut = scatter_case({{50, 50}});
    cut.plot.scatter->x_range = ValueRange{0, 400, {}};
    cut.plot.value_scale = ValueRange{0, 300, {}};
    Style style;
    style.annotations.push_back(Annotation{Annotation::Partition{{60, 0}, {60, 300}, Shade::none}});
    cut.plot.scatter->markers[0].cy = 250;  // y 50 upwards is 250 points down
    layout_scatter_labels(cut.plot, cut.data, style, metrics, {});
    EXPECT_EQ(position_of(cut.plot, 0, 0), LabelPosition::left);
    ASSERT_EQ(partition_segments(cut.plot, style).size(), 1U);
    EXPECT_EQ(partition_segments(cut.plot, style)[0], (std::array<float, 4>{60, 300, 60, 0}));
  }
}

TEST(ScatterLabels, SecondLabelsMovedLabelsAndGroups) {
  ScatterCase two = scatter_case({{100, 100}, {300, 200}}, {0, 1}, 2);
  two.plot.series_looks.resize(4);
  two.plot.scatter->labels[1] = LabelColumn::second;
  const std::vector<MovedLabel> moved{MovedLabel{1, 1, {0.1F, 0}, 0, false}};
  layout_scatter_labels(two.plot, two.data, Style{}, metrics, moved);
  const auto& placed = two.plot.scatter->placed_labels;
  ASSERT_EQ(placed.size(), 4U);
  // The second label of point 0 sits just below its first label.
  EXPECT_EQ(placed[1].row, 2U);
  EXPECT_FLOAT_EQ(placed[1].left, placed[0].left);
  EXPECT_FLOAT_EQ(placed[1].top, placed[0].top + placed[0].height + 2);
  // The moved first label of point 1 comes last, 0.1 of (400 - 8) right of its default place.
  EXPECT_EQ(placed[3].row, 1U);
  EXPECT_FLOAT_EQ(placed[3].left, 300 + 6.5F + 0.1F * 392);
  EXPECT_EQ(two.plot.scatter->leader_rows, (std::vector<bool>{false, true, false, false}));
  // Group 0's row hides the data row of group 1, and the other way round.
  EXPECT_FALSE(hidden_at(two.plot, 0, 0));
  EXPECT_TRUE(hidden_at(two.plot, 0, 1));
  EXPECT_TRUE(hidden_at(two.plot, 1, 0));
  EXPECT_TRUE(hidden_at(two.plot, 3, 0));
}

TEST(LabelLayout, OffOrEmptyClearsEveryRow) {
  const ChartData data = data_from_rows(K::line, {{1.0}, {1.0}});
  ChartPlot plot = bare_plot(K::line, 2);
  plot.series_looks[0].labels = LabelRow(1, PointLabel{{}, {}, {}, {}, true, false, false});
  plot.labels_shown = false;
  layout_labels(plot, data, Style{}, metrics);
  EXPECT_TRUE(plot.series_looks[0].labels.empty());
  EXPECT_TRUE(plot.value_labels.empty());
}

TEST(LabelLayout, MovedLabelsInForce) {
  const ChartData data = data_from_rows(K::clustered, {{10.0, 20.0}});
  ChartPlot plot = bare_plot(K::clustered, 1);
  plot.series_looks[0].label_on_fill_colour = bg1;
  plot.default_label_colour = tx1;
  Style style;
  // The later of two moves of one point wins; a value changed by more than max(|v|, 1) x 1e-9
  // drops the move.
  style.moved = {MovedLabel{0, 0, {0.5F, 0}, 10, true}, MovedLabel{0, 0, {0.01F, 0.02F}, 10, true},
                 MovedLabel{0, 1, {0.1F, 0}, 20 + 20 * 2e-9, false}};
  layout_labels(plot, data, style, metrics);
  const LabelRow& row = plot.series_looks[0].labels;
  ASSERT_EQ(row.size(), 2U);
  EXPECT_TRUE(row[0].moved);
  EXPECT_EQ(row[0].offset, (std::array<float, 2>{0.01F, 0.02F}));
  EXPECT_EQ(row[0].text_color, bg1);
  EXPECT_EQ(row[1], PointLabel{});
  EXPECT_FALSE(plot.series_looks[0].leader_lines);  // close to its bar

  style.moved = {MovedLabel{0, 1, {0.5F, 0}, 20 + 20 * 0.5e-9, false}};
  layout_labels(plot, data, style, metrics);
  EXPECT_TRUE(plot.series_looks[0].labels[1].moved);
  EXPECT_FALSE(plot.series_looks[0].labels[1].text_color);  // tx1 is the series' own colour
  EXPECT_TRUE(plot.series_looks[0].leader_lines);           // far right of its bar
}

TEST(LabelLayout, ColoursAgainstPointFills) {
  // Labels centred on the bars: a dark fill takes bg1, a light one tx1 (the series' own, so
  // absent); a hatched point gets a box; an explicit font colour leaves the text alone.
  Format dark;
  dark.fill = Paint{1, 0};
  Format light;
  light.fill = Paint{2, 0};
  Format hatched;
  hatched.fill_style = FillStyle::hatched;
  Format coloured;
  coloured.font = Font{{}, {}, {}, {}, Paint{5, 0}};
  struct Case {
    Format point;
    bool explicit_font;
    PointLabel expected;
  };
  const std::vector<Case> cases = {
      {dark, false, PointLabel{{}, bg1, {}, {}, false, false, false}},
      {light, false, PointLabel{}},
      {dark, true, PointLabel{}},
      {hatched, false, PointLabel{{}, {}, ShadedColour{bg1, 0}, {}, false, true, false}},
  };
  for (const auto& c : cases) {
    const ChartData data = data_from_rows(K::clustered, {{10.0}});
    ChartPlot plot = bare_plot(K::clustered, 1);
    plot.series_looks[0].label_place = LabelPosition::centre;
    plot.formats = {{Element{Element::Point{0, 0}}, c.point}};
    if (c.explicit_font) plot.formats.push_back({Element{Element::Labels{0}}, coloured});
    layout_labels(plot, data, Style{}, metrics);
    const LabelRow& row = plot.series_looks[0].labels;
    EXPECT_EQ(row.empty() ? PointLabel{} : row[0], c.expected);
  }
}

}  // namespace
}  // namespace chart::label_passes_tests
