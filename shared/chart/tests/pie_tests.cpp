// The pie and doughnut family and the waterfall's plot description.
#include <gtest/gtest.h>

#include <cmath>

#include "chart/family.h"
#include "chart/layout.h"
#include "chart/numbers.h"
#include "layout_support.h"

namespace chart {
namespace {

ChartPlot pie_plot_of(ChartKind kind, const Style& style, const ChartData* data = nullptr) {
  const ChartData sample = data != nullptr ? *data : family_of(kind).sample_sheet();
  return family_of(kind).plot(sample, test::theme(), style, 10);
}

TEST(PieFamily, HoleOutAngleAndTitle) {
  struct Case {
    ChartKind kind;
    std::uint8_t stored;
    std::uint8_t hole;
  };
  for (const Case& c : {Case{ChartKind::doughnut, 0, 55}, Case{ChartKind::doughnut, 5, 10},
                        Case{ChartKind::doughnut, 95, 90}, Case{ChartKind::doughnut, 40, 40},
                        Case{ChartKind::pie, 40, 0}}) {
    Style style;
    style.pie.hole = c.stored;
    const ChartPlot plot = pie_plot_of(c.kind, style);
    ASSERT_TRUE(plot.pie);
    EXPECT_EQ(plot.pie->hole, c.hole) << int(c.stored);
    EXPECT_EQ(plot.pie->doughnut, c.kind == ChartKind::doughnut);
  }
  Style style;
  style.pie.out = {1, 7, 1};
  style.pie.angle = 450;
  style.pie.title = "Total";
  ChartData data = family_of(ChartKind::pie).sample_sheet();
  data.categories.resize(4);
  const ChartPlot pie = pie_plot_of(ChartKind::pie, style, &data);
  EXPECT_EQ(pie.pie->out, (std::vector<std::uint64_t>{1, 1}));
  EXPECT_EQ(pie.pie->angle, 90);
  EXPECT_EQ(pie.pie->title, "");
  data.kind = ChartKind::doughnut;
  EXPECT_EQ(pie_plot_of(ChartKind::doughnut, style, &data).pie->title, "Total");
}

TEST(PieFamily, SliceFillsAndLegend) {
  Style style;
  style.colors = {std::nullopt, Paint{2, 9}};
  Format own_fill;
  own_fill.fill = Paint{3, 1};
  Format no_fill;
  no_fill.fill_style = FillStyle::hatched;
  style.formats = {{Element{Element::Point{0, 2}}, own_fill},
                   {Element{Element::Point{0, 3}}, no_fill}};
  style.other = 0;
  const ChartPlot plot = pie_plot_of(ChartKind::pie, style);
  auto fill_of = [&](std::uint64_t k) -> std::optional<Paint> {
    for (const auto& [e, f] : plot.formats) {
      if (e == Element{Element::Point{0, k}}) return f.fill;
    }
    return std::nullopt;
  };
  EXPECT_EQ(fill_of(0), (Paint{5, 0}));  // "other" never recolours a slice
  EXPECT_EQ(fill_of(1), (Paint{2, 9}));
  EXPECT_EQ(fill_of(2), (Paint{3, 1}));
  EXPECT_EQ(fill_of(3), (Paint{8, 0}));
  EXPECT_EQ(fill_of(4), (Paint{9, 0}));
  EXPECT_EQ(plot.series_looks[0].colour, (ThemeColorRef{ThemeColorRef::Kind::accent, 1}));
  EXPECT_TRUE(plot.legend_shown);  // one series, still a legend
  style.legend = LegendPlace::hidden;
  EXPECT_FALSE(pie_plot_of(ChartKind::pie, style).legend_shown);
}

// A 200 x 200 chart whose plot box is the whole chart: centre (100, 100), radius 100.
ChartPlot square_pie(ChartKind kind, const ChartData& data, const Style& style) {
  ChartPlot plot = family_of(kind).plot(data, test::theme(), style, 10);
  plot.width = 200;
  plot.height = 200;
  plot.plot_box = Box{0, 0, 1, 1};
  return plot;
}

TEST(PieFamily, HitTests) {
  ChartData data;
  data.kind = ChartKind::pie;
  data.categories = {"a", "b", "c", "d"};
  data.series = {ChartSeries{"s", {25.0, 25.0, 25.0, 25.0}}};
  const PlotFamily pie = family_of(ChartKind::pie);
  const ChartPlot plot = square_pie(ChartKind::pie, data, Style{});
  struct Case {
    double x, y;
    std::optional<std::size_t> slice;
  };
  for (const Case& c :
       {Case{150, 50, 0}, Case{150, 150, 1}, Case{50, 150, 2}, Case{50, 50, 3}, Case{100, 100, 0},
        Case{100, 50, 0}, Case{150, 100, 0}, Case{199, 199, {}}, Case{100, 1, 0}}) {
    const auto hit = pie.point_at(plot, data, c.x, c.y, 0);
    EXPECT_EQ(hit ? std::optional<std::size_t>(hit->point) : std::nullopt, c.slice)
        << c.x << "," << c.y;
    if (hit) {
      EXPECT_EQ(hit->series, 0U);
    }
  }
  // A doughnut's hole (55 % of the radius) hits nothing.
  data.kind = ChartKind::doughnut;
  const ChartPlot doughnut = square_pie(ChartKind::doughnut, data, Style{});
  EXPECT_FALSE(family_of(ChartKind::doughnut).point_at(doughnut, data, 120, 80, 0));
  EXPECT_TRUE(family_of(ChartKind::doughnut).point_at(doughnut, data, 150, 40, 0));
  // A pulled-out slice moves by 12 % of the radius along its bisector: the gap at its old tip
  // hits nothing.
  data.kind = ChartKind::pie;
  Style pulled;
  pulled.pie.out = {0};
  const ChartPlot out = square_pie(ChartKind::pie, data, pulled);
  EXPECT_FALSE(pie.point_at(out, data, 103, 97, 0));
  EXPECT_EQ(pie.point_at(out, data, 160, 35, 0)->point, 0U);
  // All values zero: nothing is hit.
  data.series[0].values = {0.0, std::nullopt, 0.0, 0.0};
  EXPECT_FALSE(pie.point_at(square_pie(ChartKind::pie, data, Style{}), data, 150, 50, 0));
  // Not a pie: nothing.
  ChartPlot column = plot;
  column.kind = ChartKind::clustered;
  EXPECT_FALSE(pie.point_at(column, data, 150, 50, 0));
}

ChartData waterfall_data(std::size_t series) {
  ChartData data;
  data.kind = ChartKind::waterfall;
  data.categories = {"Start", "Up", "Down", "End"};
  for (std::size_t s = 0; s < series; ++s) {
    data.series.push_back(ChartSeries{"S" + std::to_string(s), {100.0, 20.0, -6.0, std::nullopt}});
  }
  data.totals = {TotalPair{3, 0}};
  return data;
}

TEST(WaterfallPlot, OneSeriesLooks) {
  const ChartPlot plot =
      family_of(ChartKind::waterfall).plot(waterfall_data(1), test::theme(), Style{}, 10);
  ASSERT_EQ(plot.series_looks.size(), 10U);
  for (std::size_t i = 0; i < 10; ++i) {
    const bool visible = i >= 2 && i <= 7;
    EXPECT_EQ(plot.series_looks[i].auxiliary, !visible) << i;
    EXPECT_EQ(plot.series_looks[i].line_width.has_value(), i >= 8) << i;
  }
  using R = ThemeColorRef;
  EXPECT_EQ(plot.series_looks[2].colour, (R{R::Kind::accent, 1}));
  EXPECT_EQ(plot.series_looks[4].colour, (R{R::Kind::accent, 2}));
  EXPECT_EQ(plot.series_looks[6].colour, (R{R::Kind::accent, 1}));
  EXPECT_FLOAT_EQ(plot.series_looks[6].brightness,
                  corvella::core::shade_steps(test::theme()[4])[4]);
  EXPECT_EQ(plot.gap, 50);
  EXPECT_EQ(plot.overlap, 100);
  ASSERT_TRUE(plot.connectors);
  EXPECT_DOUBLE_EQ(plot.connectors->half_length, 1.0 / 6.0);
  EXPECT_FALSE(plot.legend_shown);
  EXPECT_EQ(plot.annotation_room, 2);
  Style wide;
  wide.gap = 100;
  EXPECT_DOUBLE_EQ(family_of(ChartKind::waterfall)
                       .plot(waterfall_data(1), test::theme(), wide, 10)
                       .connectors->half_length,
                   0.25);
}

TEST(WaterfallPlot, LabelCodesKeepTheZeroSectionEmpty) {
  Style style;
  Format signs;
  signs.signs = Signs{true, Negatives::minus, "", ""};
  style.formats = {{Element{Element::Labels{0}}, signs}};
  const ChartPlot plot =
      family_of(ChartKind::waterfall).plot(waterfall_data(1), test::theme(), style, 10);
  const NumberSections s =
      number_format_sections(style, label_number_format(style, SignsScope::series(0)));
  EXPECT_EQ(plot.series_looks[2].number_format, s.zero + ";" + s.zero + ";;");
  EXPECT_EQ(plot.series_looks[4].number_format, s.negative + ";" + s.negative + ";;");
  EXPECT_EQ(plot.series_looks[6].number_format, s.positive + ";" + s.negative + ";;");
  EXPECT_NE(s.positive.find('+'), std::string::npos);  // only the totals carry the plus sign
  EXPECT_EQ(plot.series_looks[2].number_format.find('+'), std::string::npos);
}

TEST(WaterfallPlot, OtherAndColourEntries) {
  Style style;
  style.other = 1;
  const ChartPlot two =
      family_of(ChartKind::waterfall).plot(waterfall_data(2), test::theme(), style, 10);
  ASSERT_EQ(two.series_looks.size(), 2U + 6U + 1U);  // c = 2, h = 6
  using R = ThemeColorRef;
  EXPECT_EQ(two.series_looks[2].colour, (R{R::Kind::accent, 1}));
  EXPECT_EQ(two.series_looks[4].colour, (R{R::Kind::slot, 1}));
  EXPECT_EQ(two.series_looks[5].colour, (R{R::Kind::slot, 1}));
  EXPECT_FLOAT_EQ(two.series_looks[4].brightness, 0.25F);  // black at step 3
  Style unset;
  unset.colors = {std::nullopt, std::nullopt};
  const ChartPlot one =
      family_of(ChartKind::waterfall).plot(waterfall_data(1), test::theme(), unset, 10);
  EXPECT_EQ(one.series_looks[4].colour, (R{R::Kind::accent, 2}));
}

}  // namespace
}  // namespace chart
