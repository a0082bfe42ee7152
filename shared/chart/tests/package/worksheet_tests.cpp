// The worksheet: column letters, the data block, the helper block (category order, squeeze,
// labels, dates), the Other column, the waterfall sheet and the scatter sheet.
#include <cmath>

#include <gtest/gtest.h>

#include "chart/waterfall.h"
#include "chart/worksheet.h"

namespace chart::worksheet_tests {
namespace {

// With three categories the data fills sheet rows 2 to 4, and the two series stand in columns B
// and C. South has no value at b, which is cell C3.
ChartData two_series() {
  ChartData data;
  data.categories = {"a", "b", "c"};
  data.series = {{"North", {1.0, 2.0, 3.0}}, {"South", {4.0, std::nullopt, 6.0}}};
  return data;
}

// A cell of another kind gives a marker text, so a wrong kind shows up as a readable mismatch
// rather than an exception from std::get.
std::string formula_of(const SheetCell& cell) {
  if (const auto* f = std::get_if<NumberFormula>(&cell)) return f->formula;
  if (const auto* f = std::get_if<TextFormula>(&cell)) return f->formula;
  return "<not a formula>";
}

// The fallback is a number that no test here expects, so a text or empty cell cannot pass for a
// cached value. A missing value may come back as NaN, which has to be checked with std::isnan
// because NaN never equals itself.
double cached_of(const SheetCell& cell) {
  if (const auto* f = std::get_if<NumberFormula>(&cell)) return f->cached;
  if (const auto* n = std::get_if<SheetNumber>(&cell)) return n->value;
  return -12345;
}

// Cell by its reference: column letters (1-based) and sheet row.
const SheetCell& at(const SheetCells& cells, std::size_t column, std::size_t row) {
  // The cell is static because the function returns a reference, which must stay valid after the
  // call.
  static const SheetCell empty;
  // The indexes are unsigned, so a column or row of 0 wraps round to a huge number and is caught
  // by the same comparison. Rows may differ in length, so the width is checked per row, and only
  // once the row is known to exist.
  if (row - 1 >= cells.rows.size() || column - 1 >= cells.rows[row - 1].size()) return empty;
  return cells.rows[row - 1][column - 1];
}

TEST(Worksheet, column_letters_are_bijective_base_26) {
  // There is no zero digit, so Z is followed by AA, and 0 has no letters at all. ZZ is 26 * 26 +
  // 26 = 702, and the next number needs a third letter.
  const std::pair<std::uint64_t, std::string_view> cases[] = {
      {0, ""}, {1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {53, "BA"}, {702, "ZZ"}, {703, "AAA"}};
  for (const auto& [n, letters] : cases)
    EXPECT_EQ(column_letters(n), letters) << n;
}

TEST(Worksheet, plain_chart_gets_the_data_block_and_other_column_beside_it) {
  ChartData data = two_series();
  data.series.push_back({"West", {7.0, 8.0, std::nullopt}});
  ChartPlot plot;
  // Other is the index of the first series that is folded in: 1 keeps North and sums South and
  // West, columns C and D.
  plot.other = 1;
  const SheetCells cells = build_sheet_cells(data, plot);
  EXPECT_TRUE(cells.series_ranges.empty());
  // The width counts the category column and the three series.
  EXPECT_EQ(cells.data_width, 4u);
  EXPECT_EQ(std::get<SheetText>(at(cells, 2, 1)).text, "North");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(at(cells, 1, 1)));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(at(cells, 3, 3)));  // South at b
  EXPECT_EQ(std::get<SheetText>(at(cells, 6, 1)).text, "Other");         // column g + 3 = F
  EXPECT_EQ(formula_of(at(cells, 6, 3)), "=IF(COUNT(C3:D3)=0,NA(),SUM(C3:D3))");
  // South has no value at b, so the sum is West's 8 alone. The NA() branch is for rows where none
  // of the folded series has a number.
  EXPECT_EQ(cached_of(at(cells, 6, 3)), 8.0);
  EXPECT_EQ(other_column(cells), 6u);
  // An Other index at or above the series count adds nothing.
  plot.other = 3;
  EXPECT_FALSE(other_column(build_sheet_cells(data, plot)));
}

TEST(Worksheet, worked_example_of_category_order_with_labels) {
  ChartData data;
  data.categories = {"z", "x", "y"};  // display order; sheet order is x, y, z
  data.series = {{"North", {30.0, 10.0, 20.0}}, {"South", {3.0, 1.0, 2.0}}};
  ChartPlot plot;
  // Entry d gives the sheet position of the category drawn at place d. The first one drawn is z,
  // which sits at sheet position 2 and so in row 4; that is why the helper formulas in row 2 point
  // at row 4.
  plot.axes.rows = {2, 0, 1};
  plot.label_texts = {{"30", "10", "20"}, {"3", "1", "2"}};
  SeriesLook look;
  look.number_format = "#,##0";
  plot.series_looks = {look, look};
  const SheetCells cells = build_sheet_cells(data, plot);
  EXPECT_EQ(std::get<SheetText>(at(cells, 1, 2)).text, "x");
  EXPECT_EQ(std::get<SheetText>(at(cells, 1, 4)).text, "z");
  // The data takes A to C and D stays free as a gap. The helper block then holds the category in
  // E, the drawn values in F and G and the labels in H and I.
  EXPECT_EQ(std::get<SheetText>(at(cells, 5, 1)).text, "Category (as drawn)");
  EXPECT_EQ(std::get<SheetText>(at(cells, 6, 1)).text, "North (as drawn)");
  EXPECT_EQ(std::get<SheetText>(at(cells, 9, 1)).text, "South (label)");
  EXPECT_EQ(formula_of(at(cells, 5, 2)), R"(=IF(ISBLANK(A4),"",A4))");
  EXPECT_EQ(std::get<TextFormula>(at(cells, 5, 2)).cached, "z");
  EXPECT_EQ(formula_of(at(cells, 6, 2)), "=IF(ISNUMBER(B4),B4,NA())");
  EXPECT_EQ(formula_of(at(cells, 7, 2)), "=IF(ISNUMBER(C4),C4,NA())");
  // The number format of the series goes into TEXT, so the label follows when the cell is edited,
  // while the cached text is the label handed in by the plot.
  EXPECT_EQ(formula_of(at(cells, 8, 2)), R"(=IF(ISNUMBER(B4),TEXT(B4,"#,##0"),""))");
  EXPECT_EQ(std::get<TextFormula>(at(cells, 8, 2)).cached, "30");
  EXPECT_EQ(cached_of(at(cells, 6, 2)), 30.0);
  ASSERT_EQ(cells.series_ranges.size(), 2u);
  // The chart reads the helper columns and not the data block: categories from E and South's
  // values from G, both in drawing order.
  EXPECT_EQ(cells.series_ranges[1],
            std::make_pair(std::string("$E$2:$E$4"), std::string("$G$2:$G$4")));
  EXPECT_EQ(sheet_series_refs(cells, 1, 3).name, "$G$1");
}

TEST(Worksheet, squeeze_writes_the_break_template) {
  ChartData data = two_series();
  ChartPlot plot;
  // The stretch from 100 to 900 is 800 wide and is drawn 50 wide, so the slope inside it is 50 /
  // 800 = 0.0625 and everything above moves down by 800 - 50 = 750. The pieces meet at the upper
  // edge: 900 - 750 and 100 + 800 * 0.0625 both give 150.
  plot.squeeze = Squeeze{100, 900, 50};
  SheetCells cells = build_sheet_cells(data, plot);
  EXPECT_EQ(formula_of(at(cells, 6, 2)),
            "=IF(ISNUMBER(B2),IF(B2<=100,B2,IF(B2>=900,B2-750,100+(B2-100)*0.0625)),NA())");
  data.kind = ChartKind::stacked;
  cells = build_sheet_cells(data, plot);
  // In a stack the break applies to the running height and not to the single value, so the formula
  // compares the sum of the positive values up to this series. Zero and negative values pass
  // through unchanged. The closing -0 belongs to the first series, which has nothing beneath it.
  const std::string f = formula_of(at(cells, 6, 2));
  EXPECT_TRUE(f.starts_with("=IF(ISNUMBER(B2),IF(B2<=0,B2,IF(SUMIF($B2:B2,\">0\")<=100")) << f;
  EXPECT_TRUE(f.ends_with("-0),NA())")) << f;
  // The first argument is the sheet row and the second the series index from 0, so index 1 ends
  // the range in column C. The column of B is fixed and that of the end is not.
  EXPECT_EQ(positive_sum_formula(5, 1), R"(SUMIF($B5:C5,">0"))");
}

TEST(Worksheet, date_categories_and_missing_values) {
  ChartData data = two_series();
  ChartPlot plot;
  // Only two dates are given for three categories. Serial 45292 is 1 January 2024, and the third
  // category falls back to the plain reference to column A.
  plot.date_axis = DateAxisFacts{std::nullopt, {45292, 1}, DateUnit::days};
  const SheetCells cells = build_sheet_cells(data, plot);
  EXPECT_EQ(formula_of(at(cells, 5, 2)), "=DATE(2024,1,1)");
  EXPECT_EQ(cached_of(at(cells, 5, 2)), 45292.0);
  EXPECT_EQ(formula_of(at(cells, 5, 3)), "=DATE(1899,12,31)");
  EXPECT_EQ(formula_of(at(cells, 5, 4)), R"(=IF(ISBLANK(A4),"",A4))");  // list too short
  // A missing value is cached as NaN, which matches the NA() its formula gives.
  EXPECT_TRUE(std::isnan(cached_of(at(cells, 7, 3))));                  // South at b missing
}

TEST(Worksheet, category_order_that_is_not_a_permutation_counts_as_empty) {
  // The three lists fail in different ways: 0 occurs twice, 7 is out of range, and one entry is
  // missing.
  const std::vector<std::vector<std::uint64_t>> broken = {{0, 0, 1}, {0, 1, 7}, {1, 0}};
  for (const auto& rows : broken) {
    ChartPlot plot;
    plot.axes.rows = rows;
    const SheetCells cells = build_sheet_cells(two_series(), plot);
    EXPECT_EQ(std::get<SheetText>(at(cells, 1, 2)).text, "a");
    // With the order ignored, each helper row refers to its own sheet row, so place 0 reads A2,
    // place 1 reads A3 and place 2 reads A4.
    for (std::size_t d = 0; d < 3; ++d) {
      EXPECT_EQ(formula_of(at(cells, 5, d + 2)),
                "=IF(ISBLANK(A" + std::to_string(d + 2) + "),\"\",A" + std::to_string(d + 2) + ")");
    }
  }
}

TEST(Worksheet, non_finite_values_leave_the_cell_empty) {
  ChartData data = two_series();
  // Infinity cannot be stored as a cell number, so B3 ends up like a missing value.
  data.series[0].values[1] = INFINITY;
  const SheetCells cells = build_sheet_cells(data, ChartPlot{});
  EXPECT_TRUE(std::holds_alternative<std::monostate>(at(cells, 2, 3)));
}

TEST(Worksheet, helper_block_of_a_chart_without_series_has_four_columns) {
  ChartData data;
  data.categories = {"a"};
  ChartPlot plot;
  plot.label_texts = {{}};
  const SheetCells cells = build_sheet_cells(data, plot);
  ASSERT_EQ(cells.rows[0].size(), 4u);
  // With no series the data block is column A alone and B is the gap, so the helper category moves
  // up to C.
  EXPECT_EQ(std::get<SheetText>(at(cells, 3, 1)).text, "Category (as drawn)");
}

// The sample of the waterfall family: 2025 100, Price 12, Volume 8, Mix -6, Costs -9, 2026 total.
ChartData waterfall_sample() {
  ChartData data;
  data.kind = ChartKind::waterfall;
  data.categories = {"2025", "Price", "Volume", "Mix", "Costs", "2026"};
  data.series = {{"Value", {100.0, 12.0, 8.0, -6.0, -9.0, std::nullopt}}};
  // A total is a pair of category index and series index, here 2026 of the only series. Its value
  // is left missing because it follows from the others: 100 + 12 + 8 - 6 - 9 = 105.
  data.totals = {{5, 0}};
  return data;
}

TEST(WaterfallSheet, worked_example_cell_for_cell) {
  const SheetCells cells =
      build_sheet_cells(waterfall_sample(), ChartPlot{.kind = ChartKind::waterfall});
  ASSERT_EQ(cells.rows.size(), 7u);
  // The columns are the category in A, the plotted series in B to I, a gap in J, the data in K,
  // the total mark in L, the running level in M, and further helper columns up to R.
  ASSERT_EQ(cells.rows[0].size(), 18u);
  EXPECT_EQ(std::get<SheetText>(at(cells, 2, 1)).text, "Base");
  EXPECT_EQ(std::get<SheetText>(at(cells, 11, 1)).text, "Value");
  EXPECT_EQ(std::get<SheetText>(at(cells, 15, 1)).text, "Start Value");
  EXPECT_EQ(std::get<SheetText>(at(cells, 18, 1)).text, "Connector y");
  struct Expect {
    std::size_t column, row;
    std::string_view formula;
    double cached;
  };
  // In row 2 the level before is a literal 0, since the row above holds headings; later rows refer
  // to the level in M of the row above. Take Mix in row 5: the level before is 120, N5 is 120 - 6
  // = 114, and the falling bar in F is 120 - 114 = 6. In row 7 the mark in L is 1, so K7 takes the
  // level 105 from M6 and the bar appears in H instead of among the rises and falls.
  const Expect table[] = {
      {2, 2, "=IF(L2<>1,MAX(0,N2),0)", 0},
      {3, 2, "=IF(L2<>1,MIN(0,(N2+SUMPRODUCT(ABS(K2:K2)))),0)", 0},
      {4, 2, "=IF(AND(L2<>1,K2>=0),MAX(0,(O2+ABS(K2)))-MAX(0,O2),0)", 100},
      {5, 2, "=IF(AND(L2<>1,K2>=0),MIN(0,O2)-MIN(0,(O2+ABS(K2))),0)", 0},
      {6, 2, "=IF(AND(L2<>1,K2<0),MAX(0,(O2+ABS(K2)))-MAX(0,O2),0)", 0},
      {7, 2, "=IF(AND(L2<>1,K2<0),MIN(0,O2)-MIN(0,(O2+ABS(K2))),0)", 0},
      {8, 2, "=IF(L2<>1,0,K2)", 0},
      {9, 2, "=0", 0},
      {13, 2, "=IF(L2=1,SUM(K2:K2),0+SUM(K2:K2))", 100},
      {14, 2, "=0+SUMIF(K2:K2,\"<0\")", 0},
      {15, 2, "=N2", 0},
      {17, 2, "=ROW()-0.5", 1.5},
      {18, 2, "=M2", 100},
      {2, 7, "=IF(L7<>1,MAX(0,N7),0)", 0},
      {8, 7, "=IF(L7<>1,0,K7)", 105},
      {9, 7, "=0", 0},
      {11, 7, "=M6", 105},
      {13, 7, "=IF(L7=1,SUM(K7:K7),M6+SUM(K7:K7))", 105},
      {14, 7, "=M6+SUMIF(K7:K7,\"<0\")", 105},
      {15, 7, "=N7", 105},
      {6, 5, "=IF(AND(L5<>1,K5<0),MAX(0,(O5+ABS(K5)))-MAX(0,O5),0)", 6},
  };
  for (const auto& e : table) {
    SCOPED_TRACE(column_letters(e.column) + std::to_string(e.row));
    EXPECT_EQ(formula_of(at(cells, e.column, e.row)), e.formula);
    // The cached values are whole numbers or halves, which a double holds exactly, so comparing
    // without a tolerance is sound.
    EXPECT_EQ(cached_of(at(cells, e.column, e.row)), e.cached);
  }
  EXPECT_EQ(std::get<SheetText>(at(cells, 1, 2)).text, "2025");
  EXPECT_EQ(std::get<SheetNumber>(at(cells, 11, 2)).value, 100);
  // A category that is no total leaves its mark blank and not 0; the formulas test for <>1, which
  // a blank cell also meets.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(at(cells, 12, 2)));
  EXPECT_EQ(std::get<SheetNumber>(at(cells, 12, 7)).value, 1);
  // A connector joins a bar to the next one, so six bars have five connectors and the last row has
  // none. The x of 1.5 in row 2 lies halfway between the first and second bar.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(at(cells, 17, 7)));  // last row
  // The first eight ranges are the plotted columns B to I. The gap J is skipped, so index 8 is the
  // data in K and index 9 the total mark in L. The connectors come last, with their own x column
  // and one row less.
  ASSERT_EQ(cells.series_ranges.size(), 11u);
  EXPECT_EQ(cells.series_ranges[0],
            std::make_pair(std::string("$A$2:$A$7"), std::string("$B$2:$B$7")));
  EXPECT_EQ(cells.series_ranges[8].second, "$K$2:$K$7");
  EXPECT_EQ(cells.series_ranges[9].second, "$L$2:$L$7");
  EXPECT_EQ(cells.series_ranges[10],
            std::make_pair(std::string("$Q$2:$Q$6"), std::string("$R$2:$R$6")));
}

TEST(WaterfallSheet, totals_of_two_series_and_a_chart_without_series) {
  ChartData data;
  data.kind = ChartKind::waterfall;
  data.categories = {"a", "b", "c"};
  data.series = {{"P", {5.0, 1.0, std::nullopt}}, {"Q", {2.0, std::nullopt, std::nullopt}}};
  // At b only Q is a total, so it takes what is left of the level before after P: 7 - 1 = 6. At c
  // both series are totals, and each one sums its own column over the earlier rows that carry no
  // total mark.
  data.totals = {{1, 1}, {2, 0}, {2, 1}};
  SheetCells cells = waterfall_sheet_cells(data);
  // Two series: plotted B..G, gap H, data I and J, Total (1) K, Level L.
  EXPECT_EQ(formula_of(at(cells, 10, 3)), "=L2-SUM(I3)");
  EXPECT_EQ(formula_of(at(cells, 9, 4)), R"(=SUMIF(K$2:K3,"<>1",I$2:I3))");
  EXPECT_EQ(formula_of(at(cells, 10, 4)), R"(=SUMIF(K$2:K3,"<>1",J$2:J3))");

  // The totals are cleared along with the series they index. The sheet keeps the width it has for
  // one series, with a blank data column K that the ranges still cover.
  data.series.clear();
  data.totals.clear();
  cells = waterfall_sheet_cells(data);
  ASSERT_EQ(cells.rows[0].size(), 18u);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(at(cells, 11, 1)));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(at(cells, 11, 2)));
  EXPECT_EQ(cells.series_ranges[8].second, "$K$2:$K$4");
}

TEST(WaterfallSheet, sheet_to_data_reads_the_shown_series_back) {
  const ChartData shown = waterfall_bars(waterfall_sample());
  ASSERT_EQ(shown.series.size(), 10u);  // connectors are the 11th series on the slide
  ChartData with_connectors = shown;
  // The connectors are added by hand because waterfall_bars returns only the ten others. Reading
  // back must reduce all eleven to the one data series and recover the total from its mark.
  with_connectors.series.push_back({"Connectors", {}});
  const auto back = sheet_to_data(with_connectors, {});
  ASSERT_TRUE(back);
  EXPECT_EQ(back->series.size(), 1u);
  EXPECT_EQ(back->totals, (std::vector<TotalPair>{{5, 0}}));
  // One series more than the sheet of a single data series has no matching layout and is refused.
  ChartData twelve = with_connectors;
  twelve.series.push_back({"x", {}});
  EXPECT_FALSE(sheet_to_data(twelve, {}));
}

TEST(ScatterSheet, two_groups_have_twelve_columns_and_group_formulas) {
  ChartData data;
  data.kind = ChartKind::scatter;
  data.categories = {"p", "q", "r", "s"};
  data.series = {{"A\"1", {1.0, 2.0, 3.0, 4.0}}, {"B", {5.0, 6.0, 7.0, 8.0}}};
  // The third list assigns points to groups by index: q belongs to B, the other three to the group
  // named A"1. Point r has no x.
  data.scatter = ScatterData{{10.0, 20.0, std::nullopt, 40.0}, {}, {0, 1, 0, 0}, {}};
  ChartPlot plot;
  plot.scatter = ScatterPlot{};
  plot.scatter->labels = {LabelColumn::y, std::nullopt};
  const SheetCells cells = build_sheet_cells(data, plot);
  ASSERT_EQ(cells.rows[0].size(), 12u);
  EXPECT_EQ(std::get<SheetText>(at(cells, 7, 1)).text, "A\"1 X");
  EXPECT_EQ(std::get<SheetText>(at(cells, 11, 1)).text, "Label (as drawn)");
  EXPECT_EQ(formula_of(at(cells, 7, 5)),
            R"(=IF(AND($D5="A""1",ISNUMBER($B5),ISNUMBER($C5)),$B5,NA()))");
  EXPECT_EQ(cached_of(at(cells, 7, 5)), 40.0);
  EXPECT_TRUE(std::isnan(cached_of(at(cells, 9, 5))));
  EXPECT_TRUE(std::isnan(cached_of(at(cells, 7, 4))));  // no x
  EXPECT_TRUE(std::holds_alternative<std::monostate>(at(cells, 2, 4)));
  // The label of the first group shows y, which is column C, and "General" stands in because no
  // number format was set.
  EXPECT_EQ(formula_of(at(cells, 11, 5)), R"(=IF(ISNUMBER($C5),TEXT($C5,"General"),""))");
}

}  // namespace
}  // namespace chart::worksheet_tests
