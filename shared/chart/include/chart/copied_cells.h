// The data of a copied scatter or bubble chart, read from the workbook embedded in its package:
// the first worksheet's cells into a grid, the grid's rows (after the header row) into scatter
// rows, and those into the chart's data. Also the data sheet's own number texts that the cells
// are read with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "chart/data.h"
#include "chart/merge.h"
#include "chart/package.h"
#include "chart/worksheet.h"

namespace chart {

// A grid cell: empty, a text or a number.
using CellValue = std::variant<std::monostate, std::string, double>;
using CellGrid = std::vector<std::vector<CellValue>>;

// The grid's bound against malformed workbooks: cells beyond the sheet's own size, or beyond
// the cell budget once the grid holds that many cells, are ignored.
inline constexpr std::uint64_t max_grid_rows = 1048576;
inline constexpr std::uint64_t max_grid_columns = 16384;
inline constexpr std::size_t max_grid_cells = 4u << 20;

// One data row of the worksheet as the scatter-data builder takes it.
struct ScatterRow {
  std::string name;
  std::optional<double> x;
  std::optional<double> y;
  std::optional<double> size;  // bubble only
  std::string label;
  std::string group;
  bool operator==(const ScatterRow&) const = default;
};

// The chart's data from the copied chart's parts (the first part related as an embedded package
// is the workbook), or the error text; with `last_row`, the sheet's rows up to it only; from the
// sheet named `sheet_name` (the first where it is empty or names none).
std::expected<ChartData, std::string> read_copied_cells(
    ChartKind kind, const std::vector<CopiedPart>& parts,
    std::optional<std::uint64_t> last_row = std::nullopt, std::string_view sheet_name = {});
// The same from the workbook package's bytes.
std::expected<ChartData, std::string> read_copied_cells(
    ChartKind kind, std::string_view workbook, std::optional<std::uint64_t> last_row = std::nullopt,
    std::string_view sheet_name = {});
// The copied chart's data from the rows its part's ranges name (rows below them, a total or a
// note, are the user's and no points of the chart).
std::expected<ChartData, std::string> read_copied_cells(ChartKind kind, const CopiedChart& chart);
// The cells of the workbook package's sheet named `sheet_name` (letter case ignored; the first
// sheet where it is empty or names none): columns left of `columns`; with `last_row`, the sheet's
// rows up to that row number only, the rows after it never read. With `dated_categories`, a
// number in the first `dated_columns` columns (column A alone by default) that the workbook shows
// as a date reads as its text ("2023-01-01"), as the chart's categories take it.
std::expected<CellGrid, std::string> read_workbook_grid(
    std::string_view workbook, std::uint64_t columns = max_grid_columns,
    std::optional<std::uint64_t> last_row = std::nullopt, std::string_view sheet_name = {},
    bool dated_categories = false, std::uint64_t dated_columns = 1);

// The number format code in which the workbook shows the date in the cell at `row`, `column`
// (from 1) of the sheet named `sheet_name` (as `read_workbook_grid` finds it): its own code, or
// a built-in date format's; "" where the cell holds no date or its format has no code to name.
std::string workbook_date_code(std::string_view workbook, std::string_view sheet_name,
                               std::uint64_t row, std::uint64_t column);

// Whether a number format's own code (not a built-in one's number) shows a date.
bool shows_date(std::string_view code);

// The text a date category reads as from its serial day: "2023-01-01".
std::string date_text_of_serial(std::int64_t serial);

// Whether the workbook package lists a sheet named `sheet_name` (letter case ignored).
bool workbook_has_sheet(std::string_view workbook, std::string_view sheet_name);

// The name of a workbook's first sheet (the one a part naming none reads), "" where it can't be
// read.
std::string workbook_first_sheet(std::string_view workbook);

// The workbook's defined names (`definedNames`), each name and the formula it stands for.
std::vector<std::pair<std::string, std::string>> workbook_defined_names(std::string_view workbook);

// A cell of a workbook's sheet that holds anything (a value, a formula, an inline string or a
// type, of any kind: an error, a boolean, a formula without a value): row and column from 0,
// its formula's and its value's texts as written, its type ("" none).
struct FilledCell {
  std::size_t row = 0;
  std::size_t column = 0;
  std::string formula;
  std::string value;
  std::string type;
};
// The filled cells of the sheet named `sheet_name` (as `read_workbook_grid` finds it) in rows up
// to `last_row` and columns left of `columns`, whatever the grid can hold of them.
std::expected<std::vector<FilledCell>, std::string> read_filled_cells(std::string_view workbook,
                                                                      std::string_view sheet_name,
                                                                      std::uint64_t last_row,
                                                                      std::uint64_t columns);

// A range of cells merged into one on a sheet (`mergeCell`), rows and columns from 0, both
// ends within it: the first cell shows, the others are hidden under it.
struct MergedRange {
  std::size_t first_row = 0;
  std::size_t first_column = 0;
  std::size_t last_row = 0;
  std::size_t last_column = 0;
};
// The merged ranges of the sheet named `sheet_name` (as `read_workbook_grid` finds it).
std::expected<std::vector<MergedRange>, std::string> read_merged_ranges(
    std::string_view workbook, std::string_view sheet_name);

// A table object of a sheet (a ListObject: `xl/tables/table1.xml` named by the sheet's
// relationships): its name and its range.
struct TableObject {
  std::string name;
  std::string ref;
  MergedRange range;
};
// The table objects of the sheet named `sheet_name` (as `read_workbook_grid` finds it); none
// where the workbook or a table part can't be read.
std::vector<TableObject> read_table_objects(std::string_view workbook, std::string_view sheet_name);

// The ranges of the array formulas (`<f t="array" ref="D2:D6">`) of the sheet named
// `sheet_name`: cells that only change together.
std::expected<std::vector<MergedRange>, std::string> read_array_formula_ranges(
    std::string_view workbook, std::string_view sheet_name);

// The sheet a chart part's first formula (`c:f`) names, its quotes taken off ("" when it names
// none): the sheet holding the chart's cells, wherever the workbook lists it.
std::string part_sheet_name(std::string_view chart_xml);

// The last sheet row that a chart part's formulas (`c:f`) name, or nothing when it has none: the
// rows below it are the user's, neither drawn nor dropped.
std::optional<std::uint64_t> part_last_row(std::string_view chart_xml);

// Whether `edit_workbook_cells` would find no cell where `after` differs from `before` (a formula
// caching no value alike whatever it caches).
bool writes_no_cell(const std::vector<std::vector<SheetCell>>& before,
                    const std::vector<std::vector<SheetCell>>& after);

// The workbook with the cells where `after` differs from `before` (entry [r][c] is sheet row
// r + 1, column c + 1; an empty cell takes the cell out) written in place into its sheet named
// `sheet_name` (as `read_workbook_grid` finds it), each keeping its style: every other cell and
// row, the other sheets and parts stay as they were (the calculation chain goes: the spreadsheet
// program makes it anew). The bytes unchanged when no cell differs; otherwise the archive written
// again, or the reason it could not be.
std::expected<std::string, std::string> edit_workbook_cells(
    std::string_view workbook, const std::vector<std::vector<SheetCell>>& before,
    const std::vector<std::vector<SheetCell>>& after, std::string_view sheet_name = {});

// The texts under `t` and `v` elements inside the element, in document order, phonetic runs left
// out.
std::string cell_text_of(const XmlElement& element);

// The worksheet's cells (`sheetData`) as a grid. Cells at or right of column index `columns`
// are skipped before anything is made for them, as are the rows that hold only such cells. A
// number left of column index `date_columns` whose style (`s`) is one `date_styles` marks reads
// as its date's text ("2023-01-01").
CellGrid worksheet_grid(const XmlElement& worksheet, const std::vector<std::string>& shared,
                        std::uint64_t columns = max_grid_columns,
                        const std::vector<bool>& date_styles = {}, std::uint64_t date_columns = 0);
// The columns the scatter rows of a kind read (A to F for bubble data, A to E for scatter data).
std::uint64_t scatter_columns(ChartKind kind);
// The rows after the header row, trailing empty rows dropped.
std::vector<ScatterRow> scatter_rows(ChartKind kind, const CellGrid& grid);
// One series per distinct group (letter case ignored), one point per row.
ChartData scatter_data_from_rows(ChartKind kind, const std::vector<ScatterRow>& rows);

// The separators a number's text is shown and read with: the user's locale's in the data sheet,
// "." and "," (the defaults) elsewhere. The whole digits are grouped from the decimal point:
// `first_group` digits next to it, then `next_group` each ("3;3": 1,234,567; "3;2", lakh
// groups: 12,34,567).
struct NumberSeparators {
  std::string decimal = ".";
  std::string thousands = ",";  // none when empty or the same as the decimal separator
  std::size_t first_group = 3;
  std::size_t next_group = 3;
  bool operator==(const NumberSeparators&) const = default;
};

// A number as the data sheet shows it, with `separators.decimal` for its decimal point (no
// thousands separators).
std::string number_cell_text(double value, const NumberSeparators& separators = {});
// A number typed as text as the data sheet reads it (thousands separators, spaces, currency
// signs, a trailing percent and accounting brackets allowed; thousands separators are dropped
// before the decimal separator, which reads as the decimal point); none unless finite. Under
// other separators than the defaults a "." that is neither of them reads as the decimal point
// too. A text with a thousands separator after the decimal point, or two decimal points, fits
// only another format: it reads under the invariant separators ("." and ","), or not at all
// ("1.234,5" is no number under "." and ",").
// Digits of every script are read as the digits they are ("\u0664\u0662" and "\uFF14\uFF12"
// are 42).
std::optional<double> parse_number_text(std::string_view text,
                                        const NumberSeparators& separators = {});
// A value the user typed or pasted into a data sheet's cell, read as one number in the user's
// format or none: the one reader of the sheet's check and of its write-back. As
// parse_number_text reads it under `separators` (spaces, currency signs, a trailing percent,
// accounting brackets, digits of every script), but the thousands separators must part the
// format's groups ("1,5" and "1234,567" are no number under "." and ","; "1,00,000" is one
// under lakh groups), a "." that is neither separator is no decimal point ("1.5" is no number
// under "," and "."), and no other format is tried.
std::optional<double> parse_typed_number(std::string_view text,
                                         const NumberSeparators& separators = {});
// The text with every decimal digit of another script (Arabic-Indic, Devanagari, full-width and
// the rest of Unicode's decimal digits) as its ASCII digit.
std::string with_ascii_digits(std::string_view text);

}  // namespace chart
