// Category dates, the Other series, the value-axis squeeze and its undoing, waterfall read-back
// and the size legend command.
#include <gtest/gtest.h>

#include <cmath>

#include "chart/reshape.h"

#include "data_support.h"

namespace chart::reshape_tests {
namespace {

using testing::make;
using testing::Values;

TEST(CategoryDates, read_the_accepted_forms) {
  const std::int64_t march_1 = 45352;
  const std::int64_t march_15 = 45366;
  struct Row {
    std::string_view text;
    std::optional<std::int64_t> expected;
  };
  // In the all-digit forms slashes put the month first and dots the day, unless the year leads. A
  // month alone gives its first day. Results count days from 1899-12-30: 1970-01-01 is 25569, and
  // 2024-03-01, 19783 days later, is 45352. 1900-01-01 (2) and 1900-03-01 (61) are 59 days apart,
  // which gives February 1900 its 28 days and makes 2/29/1900 no date.
  const Row rows[] = {
      {"2024-03", march_1},
      {"2024/3", march_1},
      {"03.2024", std::nullopt},
      {"3/2024", std::nullopt},
      {"2024-03-15", march_15},
      {"2024/03/15", march_15},
      {"3/15/2024", march_15},
      {"3/15/24", march_15},
      {"15.03.2024", march_15},
      {"15-03-2024", std::nullopt},
      {"15/03/2024", std::nullopt},
      {"Mar 2024", march_1},
      {"March 2024", march_1},
      {"MARCH '24", march_1},
      {"Mar-24", march_1},
      {"Mar. 2024", march_1},
      {"March 15, 2024", march_15},
      {"15 March 2024", march_15},
      {"15-Mar-2024", march_15},
      {"Marketing 2024", march_1},
      {"M\xC3\xA4r 2024", std::nullopt},
      {"Okt 2024", std::nullopt},
      {"2024", std::nullopt},
      {"March", std::nullopt},
      {"Mon 15 Mar 2024", std::nullopt},
      {"2/29/2024", 45351},
      {"2/29/2023", std::nullopt},
      {"2/29/1900", std::nullopt},
      {"2000-02-29", 36585},
      {"1899-12-31", std::nullopt},
      {"10000-01-01", std::nullopt},
      {"1900-01-01", 2},
      {"1900-03-01", 61},
      {"1970-01-01", 25569},
      {"9999-12-31", 2958465},
      {"  2024-03 ", march_1},
      {"2024 - 03", std::nullopt},
      {"Jan +5", 38353},
      {"Jan +24", std::nullopt},
      {"Jan -5", std::nullopt},
      {"", std::nullopt},
      {"2024-3-", std::nullopt},
      {"2024-99999999999-1", std::nullopt},
      {"\xC2\xA0"
       "2024-03",
       march_1},
  };
  for (const auto& row : rows)
    EXPECT_EQ(parse_category_date(row.text), row.expected) << row.text;
}

TEST(OtherSeries, sums_the_remaining_series_or_stays_empty) {
  const ChartData data = make(ChartKind::stacked, {{"A", {1.0, 1.0, 1.0}},
                                                   {"B", {1.0, 1.0, 1.0}},
                                                   {"C", {1.0, 1.0, 1.0}},
                                                   {"D", {2.0, std::nullopt, 0.1}},
                                                   {"E", {std::nullopt, std::nullopt, 0.2}},
                                                   {"F", {std::nullopt, std::nullopt, 0.3}}});
  // The 3 is the number of series kept, so D, E and F are summed for each category. None of them
  // has a number in the second category, which must stay empty rather than become zero.
  const Values other = other_series_values(data, 3);
  EXPECT_EQ(other[0], 2.0);
  EXPECT_EQ(other[1], std::nullopt);
  // Floating-point sums depend on order: from the left 0.1, 0.2 and 0.3 give 0.6000000000000001,
  // from the right 0.6. Starting at -0.0 alters no number added to it, not even another -0.0.
  EXPECT_EQ(*other[2], ((-0.0 + 0.1) + 0.2) + 0.3);
}

TEST(Squeeze, squeezes_and_reads_back) {
  // The 800 units from 100 to 900 are shown in a span of 50. 500 becomes 100 + 400 * 50 / 800 =
  // 125, 1000 loses 750 and becomes 250, and values up to 100 stay as they are.
  const Squeeze squeeze{100, 900, 50};
  struct Row {
    double value, squeezed;
  };
  for (const Row& row : {Row{50, 50}, Row{500, 125}, Row{1000, 250}, Row{100, 100}}) {
    EXPECT_EQ(squeeze_value(squeeze, row.value), row.squeezed);
    EXPECT_EQ(unsqueeze_value(squeeze, row.squeezed), row.value);
  }

  const ChartData clustered = make(ChartKind::clustered, {{"A", {50.0, 500.0, 1000.0}}});
  const ChartData squeezed = data_with_squeeze(clustered, squeeze);
  EXPECT_EQ(squeezed.series[0].values, (Values{50.0, 125.0, 250.0}));
  Tag tag;
  tag.cut = squeeze;
  EXPECT_EQ(normalize_chart_data(squeezed, tag)->series[0].values, clustered.series[0].values);

  const ChartData stacked =
      make(ChartKind::stacked, {{"A", {80.0}}, {"N", {-300.0}}, {"B", {900.0}}});
  // In a stack the running total is squeezed, not the single value. B reaches from 80 to 980,
  // which become 80 and 230, so it is shown as 150. N is negative and must not shift the base of
  // B.
  const ChartData stacked_squeezed = data_with_squeeze(stacked, squeeze);
  EXPECT_EQ(stacked_squeezed.series[0].values, (Values{80.0}));
  EXPECT_EQ(stacked_squeezed.series[1].values, (Values{-300.0}));
  EXPECT_EQ(stacked_squeezed.series[2].values, (Values{150.0}));
  const auto back = normalize_chart_data(stacked_squeezed, tag);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, stacked);
}

TEST(Squeeze, read_back_keeps_twelve_digits) {
  EXPECT_EQ(round_twelve_digits(0.1 + 0.2), 0.3);
  EXPECT_EQ(round_twelve_digits(0), 0);
  EXPECT_TRUE(std::isinf(round_twelve_digits(INFINITY)));
  EXPECT_TRUE(std::isnan(round_twelve_digits(NAN)));
  // Twelve significant digits are kept, not twelve decimals, so the last three of these fifteen
  // digits become zeros.
  EXPECT_EQ(round_twelve_digits(-123456789012345.0), -123456789012000.0);
  // Scaling this number up to twelve whole digits would take a factor of about 10^331, more than a
  // double can hold.
  EXPECT_EQ(round_twelve_digits(1e-320), 1e-320);
  Tag tag;
  // The value lies far below the cut, which does not move it, yet read-back still rounds it to
  // 0.3.
  tag.cut = Squeeze{1000, 2000, 10};
  const ChartData data = make(ChartKind::line, {{"A", {0.1 + 0.2}}});
  EXPECT_EQ(normalize_chart_data(data, tag)->series[0].values, (Values{0.3}));
}

TEST(NormalizeChartData, removes_the_other_series_and_rebuilds_waterfalls) {
  Tag tag;
  // Two series are kept, so the summed one is expected at index 2, right after them.
  tag.style.other = 2;
  const ChartData four =
      make(ChartKind::stacked, {{"A", {1.0}}, {"B", {2.0}}, {"Other", {3.0}}, {"C", {4.0}}});
  const auto removed = normalize_chart_data(four, tag);
  ASSERT_TRUE(removed);
  ASSERT_EQ(removed->series.size(), 3u);
  EXPECT_EQ(removed->series[2].name, "C");
  // With no series after it, the one at index 2 is kept as ordinary data.
  const ChartData three = make(ChartKind::stacked, {{"A", {1.0}}, {"B", {2.0}}, {"Other", {3.0}}});
  EXPECT_EQ(*normalize_chart_data(three, tag), three);
  ChartData renamed = four;
  // The name must match exactly, including the capital letter, or the series stays.
  renamed.series[2].name = "other";
  EXPECT_EQ(*normalize_chart_data(renamed, tag), renamed);
  Tag huge = tag;
  // Adding one to this largest index would wrap round to 0, so a bounds check written that way
  // would let it through.
  huge.style.other = ~std::uint64_t{0};
  EXPECT_EQ(*normalize_chart_data(four, huge), four);
  ChartData clustered = four;
  clustered.kind = ChartKind::clustered;
  EXPECT_EQ(*normalize_chart_data(clustered, tag), clustered);

  // A one-series waterfall shows 11 series: 8 stacked, the data, the flags, the connectors.
  ChartData shown = make(ChartKind::waterfall, {});
  shown.categories = {"a", "b", "c"};
  for (int i = 0; i < 8; ++i)
    shown.series.push_back({"s" + std::to_string(i), {}});
  shown.series.push_back({"Sales", {5.0, 2.0, 7.0}});
  // Only a flag of 1 marks a total: the 2 in category 1 is ignored, and the 1 in category 2 gives
  // the pair {2, 0}, category first and series second.
  shown.series.push_back({"Total (1)", {std::nullopt, 2.0, 1.0}});
  shown.series.push_back({"Connectors", {}});
  const auto waterfall = normalize_chart_data(shown, std::nullopt);
  ASSERT_TRUE(waterfall);
  EXPECT_EQ(waterfall->series, (std::vector<ChartSeries>{{"Sales", {5.0, 2.0, 7.0}}}));
  EXPECT_EQ(waterfall->totals, (std::vector<TotalPair>{{2, 0}}));
  EXPECT_FALSE(waterfall->scatter);

  // A lost series: 9 fits no waterfall (10 would be a two-series one).
  shown.series.resize(9);
  const auto lost = normalize_chart_data(shown, std::nullopt);
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error(), "this waterfall's series have been changed outside Corvella");
}

TEST(SizeLegendCommand, adds_a_round_legend_or_removes_the_one_there) {
  struct Row {
    double largest, legend;
  };
  // The legend is half the largest size, rounded to one significant digit: 850 gives 425 and then
  // 400, 190 gives 95 and then 100.
  for (const Row& row : {Row{850, 400}, Row{1000, 500}, Row{190, 100}, Row{3, 2}}) {
    ChartData data = make(ChartKind::bubble, {{"A", {1.0, 2.0}}});
    data.scatter = ScatterData{{1.0, 2.0}, {row.largest / 2, row.largest}, {}, {}};
    EXPECT_EQ(size_legend_command(Tag{}, data),
              (ChartCommand{ChartCommand::Annotate{{Annotation::SizeLegend{row.legend}}}}))
        << row.largest;
  }
  Tag tag;
  tag.style.annotations = {
      {Annotation::Totals{}}, {Annotation::Names{}}, {Annotation::SizeLegend{7}}};
  // The command names the legend by its place in the annotation list, here 2. Removing needs no
  // sizes, so empty data will do.
  EXPECT_EQ(size_legend_command(tag, ChartData{}),
            (ChartCommand{ChartCommand::RemoveAnnotation{2}}));
}

}  // namespace
}  // namespace chart::reshape_tests
