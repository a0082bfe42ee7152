/*
 * Checks the path a chart's numbers take between the chart and its data sheet, in both directions.
 * Cell texts are parsed and written with a locale's separators, and the sheet conversions build on
 * that to turn rows into ChartData and back. Sorting then permutes the categories and rewrites the
 * positions stored in the Style, so that formats and annotations stay on the categories they were
 * put on. The write-back tests run these steps together on a FakeHost: the sheet is read, the
 * order applied, and a new shape made whose tag holds the moved references.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "chart/facts.h"
#include "chart/grid.h"
#include "chart/model.h"
#include "chart/sheet.h"
#include "chart/testing/fake_host.h"

namespace chart::sheet_tests {
namespace {

using testing::FakeHost;

// The two series differ on purpose: North marks its missing third value with nullopt, while South
// is simply one value short. A sheet is a grid and cannot tell the two apart, so after a round
// trip South has three values, the last one empty.
ChartData quarters() {
  ChartData data;
  data.categories = {"Q1", "Q2", "Q3"};
  data.series = {{"North", {5, 2.5, std::nullopt}}, {"South", {1, 4}}};
  return data;
}

TEST(SheetNumbers, ReadsTypedNumbers) {
  struct Case {
    std::string text;
    std::optional<double> value;
  };
  // The currency cases are split into two literals because a hex escape takes every hex digit that
  // follows: in one literal, the 7 after \xA3 would become part of the escape. Signs and percent
  // combine, so "(5)%" is minus 5 divided by 100, or -0.05. Symbols with no digits, infinities,
  // NaN and values beyond a double's range give no number.
  const std::vector<Case> cases = {
      {"1,234.5", 1234.5},
      {"1 234,5", 12345},
      {"$ 12", 12},
      {"(12)", -12},
      {"12%", 0.12},
      {"(5)%", -0.05},
      {"\xC2\xA3"
       "7",
       7},
      {"\xC2\xA5"
       "1,000",
       1000},
      {"\xE2\x82\xAC"
       "3.5",
       3.5},
      {"1\xC2\xA0"
       "000",
       1000},
      {"+5", 5},
      {"1e3", 1000},
      {"  42  ", 42},
      {"%", std::nullopt},
      {"-", std::nullopt},
      {"()", std::nullopt},
      {"inf", std::nullopt},
      {"infinity", std::nullopt},
      {"NaN", std::nullopt},
      {"1e999", std::nullopt},
      {"twelve", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_number_text(c.text), c.value) << c.text;
  }
  // A thousands separator after the decimal point, or a second point, fits no format.
  for (const char* text : {"1.234,5", "1.2.3", "0.5,000"})
    EXPECT_EQ(parse_number_text(text), std::nullopt) << text;
  EXPECT_EQ(parse_number_text("1,23"), 123);  // as before: thousands before the point dropped
}

TEST(SheetNumbers, ReadsAndWritesWithTheLocalesSeparators) {
  const NumberSeparators comma{",", "."};
  // The group separator is a narrow no-break space, which takes several bytes in UTF-8, so a
  // separator has to be handled as a string and not as one char. The cases below also expect an
  // ordinary typed space to be read as this separator.
  const NumberSeparators french{",", "\u202F"};
  struct Case {
    const NumberSeparators* separators;
    std::string text;
    std::optional<double> value;
  };
  const std::vector<Case> cases = {
      {&comma, "3,5", 3.5},
      {&comma, "1.234,5", 1234.5},
      {&comma, "(1.234,5)", -1234.5},
      {&comma, "12,5%", 0.125},
      {&comma, "\xE2\x82\xAC 3,5", 3.5},
      {&comma, "1,2,3", std::nullopt},
      {&french, "1\u202F234,5", 1234.5},
      {&french, "1 234,5", 1234.5},
      {&french, "3.5", 3.5},  // a point that is neither separator reads as the decimal point
      // A text that fits neither the user's separators nor the invariant ones is no number; one
      // in the invariant form, grouped by three, reads as it.
      {&comma, "1,234.5", 1234.5},
      {&comma, "12,345,678.25", 12345678.25},
      {&comma, "1,23.5", std::nullopt},
      {&comma, "1.234,5,6", std::nullopt},
      {&french, "1,234.5", 1234.5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_number_text(c.text, *c.separators), c.value) << c.text;
  }
  // Written texts carry the locale's decimal separator but no group separators: -1234.25 becomes
  // "-1234,25", not "-1.234,25".
  EXPECT_EQ(number_cell_text(2.5, comma), "2,5");
  EXPECT_EQ(number_cell_text(-1234.25, comma), "-1234,25");
  EXPECT_EQ(number_cell_text(12, comma), "12");
  // Hundreds of digits are shown with an exponent, and read back as the same number.
  EXPECT_EQ(number_cell_text(1e308), "1e+308");
  // The comparison is exact, so the short exponent form has to parse back to the very same double.
  EXPECT_EQ(parse_number_text(number_cell_text(1e308)), 1e308);
  EXPECT_EQ(number_cell_text(-2.5e200, comma), "-2,5e+200");
  EXPECT_EQ(parse_number_text("-2,5e+200", comma), -2.5e200);

  // The sheet shows and reads a chart's numbers with the same separators.
  const SheetRows sheet = chart_data_to_sheet(quarters(), comma);
  // Row 0 holds the headers and column 0 the categories, so this cell is North's value for Q2.
  // Both directions need the same separators: the sheet's reader would refuse "2,5" under the
  // default ones and the value would come back empty.
  EXPECT_EQ(sheet[2][1], "2,5");
  const ChartData back = sheet_to_chart_data(sheet, ChartKind::clustered, comma);
  // Just North is compared whole, because South comes back with an added empty third value.
  EXPECT_EQ(back.series[0].values, quarters().series[0].values);
}

// The sheet's one reader (its check and its write-back): a number in the user's format, the
// whole digits in that format's groups, or none.
TEST(SheetNumbers, the_sheets_reader_takes_one_format_and_its_groups) {
  const NumberSeparators en;
  const NumberSeparators de{",", "."};
  // The last two numbers are group sizes: three digits next to the decimal point, then two in each
  // group further left. So 1234567.5 is grouped as 12,34,567.5, while "1,234,567" fails on its
  // middle group and "123,456" on a leading group longer than two.
  const NumberSeparators lakh{".", ",", 3, 2};
  struct Case {
    const NumberSeparators* separators;
    std::string text;
    std::optional<double> value;
  };
  // Unlike parse_number_text, this reader has no fallback to the invariant form. With German
  // separators "1.5" is no number, since the point is a group separator there and one digit is no
  // full group, yet "1.500" is 1500. Refusing the doubtful text keeps a decimal typed in the wrong
  // format from becoming a value ten or a thousand times too large.
  const std::vector<Case> cases = {
      {&de, "1.5", std::nullopt},
      {&de, "0.5", std::nullopt},
      {&de, "3.75", std::nullopt},
      {&de, "1,5", 1.5},
      {&de, "1.500", 1500},
      {&de, "12.345.678,25", 12345678.25},
      {&de, "1,234.5", std::nullopt},
      {&de, "1.2345", std::nullopt},
      {&en, "1,5", std::nullopt},
      {&en, "1234,567", std::nullopt},
      {&en, ",123", std::nullopt},
      {&en, "1,,234", std::nullopt},
      {&en, "1,234,", std::nullopt},
      {&en, "-1,234,567.5", -1234567.5},
      {&en, "1e+308", 1e308},
      {&en, "(1,234)", -1234},
      {&lakh, "12,34,567.5", 1234567.5},
      {&lakh, "1,00,000", 100000},
      {&lakh, "1,234,567", std::nullopt},
      {&lakh, "123,456", std::nullopt},
      {&lakh, "1,234", 1234},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_typed_number(c.text, *c.separators), c.value);
    // The write-back reads the cell as the check does.
    const SheetRows sheet = {{"", "S"}, {"a", c.text}};
    // The header "S" and the category "a" keep the row and column in use whatever the cell holds,
    // so a refused text still leaves a values[0] to compare, and it is empty.
    EXPECT_EQ(sheet_to_chart_data(sheet, ChartKind::clustered, *c.separators).series[0].values[0],
              c.value);
  }
}

TEST(SheetNumbers, WritesCellTexts) {
  EXPECT_EQ(number_cell_text(2.5), "2.5");
  EXPECT_EQ(number_cell_text(1e15), "1000000000000000");
  // The sum is not exactly 0.3 as a double. The text is rounded to ten decimals, as the 1.0 / 3
  // case shows, and trailing zeros are dropped, which hides the difference. The text can therefore
  // be less exact than the value, which is why the write-back has to keep the stored value of an
  // unchanged cell.
  EXPECT_EQ(number_cell_text(0.1 + 0.2), "0.3");
  EXPECT_EQ(number_cell_text(-0.0), "0");
  EXPECT_EQ(number_cell_text(1.0 / 3), "0.3333333333");
}

TEST(SheetRowsTest, CategoryLayoutGoesToTheSheetAndBack) {
  const ChartData data = quarters();
  const SheetRows sheet = chart_data_to_sheet(data);
  const SheetRows expected = {
      {"", "North", "South"}, {"Q1", "5", "1"}, {"Q2", "2.5", "4"}, {"Q3", "", ""}};
  EXPECT_EQ(sheet, expected);
  ChartData back = sheet_to_chart_data(sheet, ChartKind::clustered);
  EXPECT_EQ(back.categories, data.categories);
  ASSERT_EQ(back.series.size(), 2u);
  EXPECT_EQ(back.series[0], data.series[0]);
  // South went in with two values; the blank cell in row Q3 comes back as an explicit empty one,
  // so every series has one value per category.
  EXPECT_EQ(back.series[1].values, (std::vector<std::optional<double>>{1, 4, std::nullopt}));
}

TEST(SheetRowsTest, UsedRowsAndColumns) {
  // Column 2 is empty everywhere; column 3 has only a header; column 4 has values and no header.
  // Row 2 is wholly empty; row 3 has values and no category.
  const SheetRows sheet = {{"", "A", "", "Only", ""},
                           {" Q1 ", "1", "", "", "7"},
                           {"", "", "", "", ""},
                           {"", "2", " ", "", ""},
                           {"Q4"}};
  const ChartData data = sheet_to_chart_data(sheet, ChartKind::line);
  // The wholly empty row is dropped, but the row with just a 2 stays as a category with an empty
  // name. Names are trimmed, and the short {"Q4"} row reads as if its missing cells were blank.
  EXPECT_EQ(data.categories, (std::vector<std::string>{"Q1", "", "Q4"}));
  ASSERT_EQ(data.series.size(), 3u);
  EXPECT_EQ(data.series[0].name, "A");
  EXPECT_EQ(data.series[0].values, (std::vector<std::optional<double>>{1, 2, std::nullopt}));
  EXPECT_EQ(data.series[1].name, "Only");
  EXPECT_EQ(data.series[1].values,
            (std::vector<std::optional<double>>{std::nullopt, std::nullopt, std::nullopt}));
  // Series indexes count the used columns, not the sheet's columns: the skipped blank column makes
  // sheet column 4 series 2. A cell holding a single space, as in that blank column, does not
  // count as used.
  EXPECT_EQ(data.series[2].name, "");
  EXPECT_EQ(data.series[2].values[0], 7);

  // A header alone is enough to make a series, so a sheet with no data rows yields two series and
  // no categories.
  const ChartData header_only = sheet_to_chart_data({{"", "A", "B"}}, ChartKind::clustered);
  EXPECT_TRUE(header_only.categories.empty());
  EXPECT_EQ(header_only.series.size(), 2u);
}

TEST(SheetRowsTest, WaterfallTotalsOnlyInWaterfalls) {
  const SheetRows sheet = {
      {"", "Step"}, {"Start", "10"}, {"Rise", "5"}, {"End", " T "}, {"More", "tt"}};
  const ChartData waterfall = sheet_to_chart_data(sheet, ChartKind::waterfall);
  // The mark is matched after trimming and without regard to case, so " T " counts and "tt" does
  // not. The pair is category, then series. The total's value is worked out from the steps before
  // it, 10 + 5 = 15, but goes back to the sheet as "t", so that it stays a total and does not turn
  // into a fixed 15.
  EXPECT_EQ(waterfall.totals, (std::vector<TotalPair>{{2, 0}}));
  EXPECT_EQ(waterfall.series[0].values[2], 15);
  EXPECT_EQ(chart_data_to_sheet(waterfall)[3][1], "t");
  const ChartData columns = sheet_to_chart_data(sheet, ChartKind::clustered);
  EXPECT_TRUE(columns.totals.empty());
  // Outside a waterfall the same mark is just a text that is no number, so the cell is empty.
  EXPECT_EQ(columns.series[0].values[2], std::nullopt);
}

TEST(SheetRowsTest, PointLayoutGroupsIgnoringCase) {
  const SheetRows sheet = {{"Label", "X", "Y", "Size", "Group", "Label 2"},
                           {"a", "1", "2", "3", "East", ""},
                           {"b", "4", "5", "6", "EAST", ""},
                           {"c", "7", "8", "9", "", ""},
                           {"", "", "", "", "", "only second"}};
  const ChartData bubble = sheet_to_chart_data(sheet, ChartKind::bubble);
  // "East" and "EAST" make one series, named by the spelling met first. The rows with a blank
  // group land in group 0 too and add no series of their own.
  ASSERT_EQ(bubble.series.size(), 1u);
  EXPECT_EQ(bubble.series[0].name, "East");
  EXPECT_EQ(bubble.categories.size(), 4u);  // the row with only a second label counts
  ASSERT_TRUE(bubble.scatter);
  EXPECT_EQ(bubble.scatter->groups, (std::vector<std::uint64_t>{0, 0, 0, 0}));
  EXPECT_EQ(chart_data_to_sheet(bubble)[1],
            (std::vector<std::string>{"a", "1", "2", "3", "East", ""}));

  // In a scatter sheet column 6 lies beyond the point's five columns.
  const ChartData scatter = sheet_to_chart_data(
      {{"Label", "X", "Y", "Group", "Label 2"}, {"p", "1", "2"}, {"", "", "", "", "", "x"}},
      ChartKind::scatter);
  EXPECT_EQ(scatter.categories.size(), 1u);
  EXPECT_EQ(scatter.series.size(), 1u);
  // With no group given, the points still need a series to belong to, so there is one with an
  // empty name.
  EXPECT_EQ(scatter.series[0].name, "");
}

// With one series, a category's total is simply its value. The names c0, c1 and so on record the
// original positions, so a test can read the permutation off the sorted categories.
ChartData totals_data(const std::vector<std::optional<double>>& values) {
  ChartData data;
  for (std::size_t i = 0; i < values.size(); ++i)
    data.categories.push_back("c" + std::to_string(i));
  data.series = {{"S", values}};
  return data;
}

TEST(CategoryOrder, Permutations) {
  const ChartData data = totals_data({5, 9, 9, 1});
  using V = std::vector<std::uint64_t>;
  // Entry i is the sheet position of the category shown at place i. The two 9s keep their sheet
  // order under both sorts, so the order does not flicker between equal totals.
  EXPECT_EQ(category_order_permutation(CategorySort::largest, data), (V{1, 2, 0, 3}));
  EXPECT_EQ(category_order_permutation(CategorySort::smallest, data), (V{3, 0, 1, 2}));
  EXPECT_EQ(category_order_permutation(CategorySort::reverse, data), (V{3, 2, 1, 0}));
  // An empty permutation means there is nothing to reorder: sheet order, or fewer than two
  // categories.
  EXPECT_TRUE(category_order_permutation(CategorySort::sheet, data).empty());
  EXPECT_TRUE(category_order_permutation(CategorySort::reverse, totals_data({4})).empty());
  // An empty category totals 0 and sorts with the zeros.
  EXPECT_EQ(category_order_permutation(CategorySort::smallest, totals_data({2, std::nullopt, -1})),
            (V{2, 1, 0}));
}

TEST(CategoryOrder, ReferencesFollowTheirCategories) {
  Style style;
  style.annotations = {Annotation{Annotation::Level{0, 0}}, Annotation{Annotation::Level{2, 0}},
                       Annotation{Annotation::Cagr{0, 1, 0}},
                       Annotation{Annotation::Difference{0, 1, DifferenceMode::absolute, 0}}};
  // The point is series 0, category 2. References store positions as displayed, so each one has to
  // go through the inverse of the permutation; here 0 goes to 2, 1 stays and 2 goes to 0.
  style.formats.push_back({Element{Element::Point{0, 2}}, Format{}});
  style.pie.out = {0, 2};
  style.typed.push_back(TypedText{TextAt{TextAt::Label{0, 0}}, "typed", "5"});
  style.moved.push_back(MovedLabel{});
  style.axes.order = CategorySort::largest;

  // Totals 1, 3, 5: largest first puts 2, 1, 0.
  const ChartData written = apply_category_order(totals_data({1, 3, 5}), style);
  EXPECT_EQ(written.categories, (std::vector<std::string>{"c2", "c1", "c0"}));
  EXPECT_EQ(style.axes.rows, (std::vector<std::uint64_t>{2, 1, 0}));
  EXPECT_EQ(std::get<Annotation::Level>(style.annotations[0].kind).at, 2u);
  EXPECT_EQ(std::get<Annotation::Level>(style.annotations[1].kind).at, 0u);
  const auto cagr = std::get<Annotation::Cagr>(style.annotations[2].kind);
  // The span 0 to 1 maps to 2 and 1, and its ends are then swapped so that from stays before to.
  // The difference below gets the same positions but keeps its direction, since swapping the ends
  // would turn its sign.
  EXPECT_EQ(cagr.from, 1u);
  EXPECT_EQ(cagr.to, 2u);
  const auto difference = std::get<Annotation::Difference>(style.annotations[3].kind);
  EXPECT_EQ(difference.from, 2u);
  EXPECT_EQ(difference.to, 1u);
  EXPECT_EQ(std::get<Element::Point>(style.formats[0].first.kind).category, 0u);
  // Positions 0 and 2 map to 2 and 0, and the list is put back in ascending order.
  EXPECT_EQ(style.pie.out, (std::vector<std::uint64_t>{0, 2}));
  EXPECT_EQ(std::get<TextAt::Label>(style.typed[0].at.kind).category, 2u);
  // Moved labels are not carried along; a changed order clears them.
  EXPECT_TRUE(style.moved.empty());

  // An edit that makes c0 the largest: the stored references move along again.
  apply_category_order(totals_data({9, 3, 5}), style);
  // The data come in sheet order again, while the style's positions belong to the old rows {2, 1,
  // 0}. Each reference therefore goes back through the old rows before it takes its new place: the
  // first level, at 2, is row 0 and moves to 0; the second, at 0, is row 2 and moves to 1. This is
  // why the rows must be stored along with the references.
  EXPECT_EQ(style.axes.rows, (std::vector<std::uint64_t>{0, 2, 1}));
  EXPECT_EQ(std::get<Annotation::Level>(style.annotations[0].kind).at, 0u);  // on c0
  EXPECT_EQ(std::get<Annotation::Level>(style.annotations[1].kind).at, 1u);  // on c2
}

TEST(CategoryOrder, AnAddedCategoryUnderASortMovesNothing) {
  Style style;
  style.axes.order = CategorySort::largest;
  style.axes.rows = {1, 0};
  style.annotations = {Annotation{Annotation::Level{0, 0}}};
  // The stored rows cover two categories and the data now have three, so the old positions are not
  // translated: the level stays at 0 and the rows are replaced by the new order.
  apply_category_order(totals_data({1, 2, 3}), style);
  EXPECT_EQ(std::get<Annotation::Level>(style.annotations[0].kind).at, 0u);
  EXPECT_EQ(style.axes.rows, (std::vector<std::uint64_t>{2, 1, 0}));
}

TEST(CategoryTexts, DatesComeBackFromTheStoredNames) {
  ChartData read;
  read.categories = {"45292", "Q1", "45292", "1e300"};
  read.series = {{"S", {1, 2, 3, 4}}};
  Tag tag;
  tag.names = {"2024-01-01", "Quarter 1", "Quarter 2", "2024-01-01"};
  const ChartData restored = restore_category_texts(clone_chart_data(read), tag);
  // 45292 is the spreadsheet day number of 2024-01-01, so the first text takes its stored name.
  // The third has the same number but a stored name that is not that date, so the number stays.
  // "Q1" is no number and takes its stored name, and 1e300 is far outside any calendar, so it must
  // be left alone and not converted.
  EXPECT_EQ(restored.categories,
            (std::vector<std::string>{"2024-01-01", "Quarter 1", "45292", "1e300"}));
  tag.names.pop_back();  // not one name per category: unchanged
  EXPECT_EQ(restore_category_texts(clone_chart_data(read), tag).categories, read.categories);
}

TEST(CategoryOrder, WaterfallTotalsAndScatterPointsSurviveTheOrder) {
  ChartData waterfall = sheet_to_chart_data(
      {{"", "Step"}, {"Start", "10"}, {"Rise", "5"}, {"End", "t"}}, ChartKind::waterfall);
  Style style;
  style.axes.order = CategorySort::reverse;
  const ChartData reversed = apply_category_order(waterfall, style);
  EXPECT_EQ(reversed.categories, (std::vector<std::string>{"End", "Rise", "Start"}));
  // The total follows its category: End moves from position 2 to 0, and the pair's first entry
  // with it.
  EXPECT_EQ(reversed.totals, (std::vector<TotalPair>{{0, 0}}));

  const ChartData points = sheet_to_chart_data(
      {{"Label", "X", "Y", "Group", "Label 2"}, {"a", "1", "2"}, {"b", "3", "4"}},
      ChartKind::scatter);
  Style stale;
  stale.axes.rows = {1, 0};
  // Scatter points are not reordered, even when the style still carries rows from an earlier
  // order.
  EXPECT_EQ(apply_category_order(points, stale), points);
}

TEST(LabelDecimals, Automatic) {
  auto decimals = [](std::vector<std::optional<double>> values, Magnitude m = Magnitude::one) {
    return auto_decimals({ChartSeries{"S", std::move(values)}}, m);
  };
  EXPECT_EQ(decimals({1.5, 20}), 1);
  // The value that needs the most decimals decides for all labels, so 3 gets two because of 1.25.
  // Size counts as well: 250.5 gets none. As a percentage 0.5 is shown as 50 and needs none, and a
  // digit as far down as in 1.0000001 is ignored.
  EXPECT_EQ(decimals({1.25, 3}), 2);
  EXPECT_EQ(decimals({0.5}, Magnitude::percent), 0);
  EXPECT_EQ(decimals({250.5}), 0);
  EXPECT_EQ(decimals({1.0000001}), 0);
  EXPECT_EQ(decimals({}), 0);
}

TEST(ScatterLabels, SwitchedOffOnceAboveThreeHundredPoints) {
  auto points = [](std::size_t n) {
    SheetRows sheet{{"Label", "X", "Y", "Group", "Label 2"}};
    for (std::size_t i = 0; i < n; ++i)
      sheet.push_back({"p", std::to_string(i), "1"});
    return sheet_to_chart_data(sheet, ChartKind::scatter);
  };
  EXPECT_FALSE(too_many_scatter_points(points(300)));
  EXPECT_TRUE(too_many_scatter_points(points(301)));
  // The limit is about scatter points alone; 400 categories in another kind of chart do not reach
  // it.
  EXPECT_FALSE(too_many_scatter_points(totals_data(std::vector<std::optional<double>>(400, 1.0))));
}

TEST(SheetWriteBack, RebuildsTheChartWithTheSheetsValues) {
  FakeHost host;
  Tag tag;
  tag.style.formats.push_back({Element{Element::Point{0, 0}}, Format{}});
  tag.style.axes.order = CategorySort::largest;
  host.add_chart(1, totals_data({9, 3}), {100, 80, 480, 300}, write_tag(tag));
  const SheetRows sheet = {{"", "S"}, {"c0", "1"}, {"c1", "3"}};
  auto written = write_sheet_to_chart(host, 1, ChartKind::clustered, sheet);
  ASSERT_TRUE(written) << written.error();
  // The write-back makes a new shape, so the old id must not be used afterwards; later steps take
  // written->shape_id.
  EXPECT_NE(written->shape_id, 1);
  EXPECT_EQ(written->categories, 2u);
  EXPECT_EQ(written->series, 1u);
  auto text = host.read_chart_tag(written->shape_id);
  ASSERT_TRUE(text && *text);
  auto stored = parse_tag(**text);
  ASSERT_TRUE(stored);
  // The sheet turns the totals 9 and 3 into 1 and 3, so c1 now comes first. The order is worked
  // out from the new values, not from the ones the chart had.
  EXPECT_EQ(stored->style.axes.rows, (std::vector<std::uint64_t>{1, 0}));
  ASSERT_EQ(stored->style.formats.size(), 1u);  // the point format follows c0 to position 1
  EXPECT_EQ(std::get<Element::Point>(stored->style.formats[0].first.kind).category, 1u);
}

TEST(SheetWriteBack, CellsLeftAsShownKeepTheirExactValues) {
  FakeHost host;
  host.add_chart(1, totals_data({0.123456789012345, 2.5, 1.0 / 3}), {100, 80, 480, 300},
                 write_tag(Tag{}));
  auto read = host.read_chart_data(1);
  ASSERT_TRUE(read);
  SheetRows sheet = chart_data_to_sheet(*read);
  // The tenth decimal of the stored value is 0 and is dropped, and the digits after it are lost in
  // the text. Parsing this cell on write-back would cut the value short, so a cell that still
  // reads as its stored value would be shown keeps that value.
  EXPECT_EQ(sheet[1][1], "0.123456789");  // as the sheet shows it
  ASSERT_TRUE(set_grid_cell(sheet, 2, 1, "4"));
  auto written = write_sheet_to_chart(host, 1, ChartKind::clustered, sheet);
  ASSERT_TRUE(written) << written.error();
  ASSERT_EQ(written->data.series.size(), 1u);
  EXPECT_EQ(written->data.series[0].values,
            (std::vector<std::optional<double>>{0.123456789012345, 4.0, 1.0 / 3}));
  // A cell typed over with another value takes the typed one.
  sheet[1][1] = "0.12345";
  // The first write replaced the shape, so the second one has to use the id it returned.
  written = write_sheet_to_chart(host, written->shape_id, ChartKind::clustered, sheet);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(written->data.series[0].values[0], 0.12345);
}

TEST(SheetWindow, SeriesColorsRepeatTheLastAndEventsQueueInOrder) {
  ChartPlot plot;
  plot.series_looks.resize(3);
  plot.series_looks[0].rgb = {1, 2, 3};
  plot.series_looks[1].rgb = {9, 9, 9};
  plot.series_looks[1].hidden = true;
  plot.series_looks[2].rgb = {4, 5, 6};
  // Hidden looks are skipped, so the second colour is that of look 2, and it repeats once the
  // looks run out. A plot without looks has no last colour to repeat and gives an empty list,
  // whatever count is asked for.
  EXPECT_EQ(series_colors(plot, 3), (std::vector<Rgb>{{1, 2, 3}, {4, 5, 6}, {4, 5, 6}}));
  EXPECT_EQ(series_colors(plot, 1), (std::vector<Rgb>{{1, 2, 3}}));
  EXPECT_TRUE(series_colors(ChartPlot{}, 2).empty());

  auto queue = std::make_shared<std::deque<SheetEvent>>();
  queue_sheet_event(queue, SheetEvent{SheetEvent::Sheet{{{"a"}}}});
  queue_sheet_event(queue, SheetEvent{SheetEvent::Close{}});
  ASSERT_EQ(queue->size(), 2u);
  EXPECT_EQ(queue->front(), SheetEvent{SheetEvent::Sheet{{{"a"}}}});
  EXPECT_EQ(queue->back(), SheetEvent{SheetEvent::Close{}});
}

TEST(SheetWriteBack, RefusesASheetWithoutCategoriesOrSeries) {
  FakeHost host;
  host.add_chart(1, totals_data({1}));
  // In turn: a header without categories, a category without series, and no rows at all.
  for (const SheetRows& sheet : {SheetRows{{"", "S"}}, SheetRows{{""}, {"c0"}}, SheetRows{}}) {
    auto written = write_sheet_to_chart(host, 1, ChartKind::clustered, sheet);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), sheet_needs_data_text);
  }
  // The refusal comes before anything is pasted, so the existing chart stays as it was.
  EXPECT_EQ(host.call_count(testing::HostSlot::paste_chart), 0u);
}

}  // namespace
}  // namespace chart::sheet_tests
