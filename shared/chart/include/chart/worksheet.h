// The one worksheet of a chart's embedded workbook: the data block as the user entered it (sheet
// order), the helper block whose formulas compute the drawn categories, values and label texts,
// the "Other" column, and the waterfall and scatter sheets. The chart part's series name the
// ranges this sheet defines: `series_ranges` when a helper block exists, else the data block's
// own columns (names in row 1, categories in A2:A{m+1}, series p in column p + 2).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "chart/data.h"
#include "chart/plot.h"

namespace chart {

struct SheetText {
  std::string text;
  bool operator==(const SheetText&) const = default;
};
struct SheetNumber {
  double value = 0;
  bool operator==(const SheetNumber&) const = default;
};
// A formula whose result is a number; `cached` is not-a-number where the formula yields NA().
struct NumberFormula {
  std::string formula;  // begins with "=" as the templates give it
  double cached = 0;
  bool operator==(const NumberFormula&) const = default;
};
struct TextFormula {
  std::string formula;
  std::string cached;
  bool operator==(const TextFormula&) const = default;
};

// One cell; `std::monostate` is the empty cell that is not written.
using SheetCell = std::variant<std::monostate, SheetText, SheetNumber, NumberFormula, TextFormula>;

struct SheetCells {
  std::vector<std::vector<SheetCell>> rows;  // entry r is sheet row r + 1; entry c column c + 1
  // Per series (category range, value range) when the chart refers to a helper block; empty when
  // the series refer to the data block itself.
  std::vector<std::pair<std::string, std::string>> series_ranges;
  std::uint64_t data_width = 0;  // series count + 1
  bool operator==(const SheetCells&) const = default;
};

// The calendar day of a serial day number as workbooks count them: day 0 is 30 December 1899,
// in the proleptic Gregorian calendar.
struct CivilDay {
  std::int64_t year;
  unsigned month;
  unsigned day;
};
CivilDay civil_day_from_serial(std::int64_t serial);

// Letters of a 1-based column number: 1 A, 26 Z, 27 AA, 703 AAA; 0 the empty text.
std::string column_letters(std::uint64_t column);

// A text with each double quote doubled, as a string inside a formula writes it.
std::string doubled_quotes(std::string_view text);

// `${letters}$2:${letters}${last_row}`.
std::string column_range_text(std::uint64_t column, std::uint64_t last_row);

// The worksheet of a chart: the family's sheet, the helper block and the Other column.
// Whether the chart's sheet takes a helper block (a break, label texts, a category order, or a
// date axis of typed dates, not dates the workbook holds as such).
bool helper_block_needed(const ChartPlot& plot);
SheetCells build_sheet_cells(const ChartData& data, const ChartPlot& plot);
// The data block alone.
SheetCells data_block_cells(const ChartData& data);
// The data with its categories put back into sheet order; a `rows` list that is not an ordering
// of the category positions counts as empty.
ChartData data_in_sheet_order(const ChartData& data, const std::vector<std::uint64_t>& rows);
// Whether `rows` orders the `count` category positions (each exactly once).
bool is_category_order(const std::vector<std::uint64_t>& rows, std::size_t count);

std::string break_formula(std::string_view expression, const Squeeze& squeeze);
std::string positive_sum_formula(std::uint64_t sheet_row, std::uint64_t series_position);

// The leading table headers of a scatter (or bubble) sheet.
std::vector<std::string> scatter_sheet_headers(ChartKind kind);
// The waterfall's worksheet and the scatter and bubble worksheet.
SheetCells waterfall_sheet_cells(const ChartData& data);
SheetCells scatter_sheet_cells(const ChartData& data, const ChartPlot& plot);

// The references of series p of a chart whose series name the data block directly (no helper
// block): name cell, category range, value range. Other column K gives its own.
struct SeriesRefs {
  std::string name;        // $C$1
  std::string categories;  // $A$2:$A$4
  std::string values;      // $C$2:$C$4
  bool operator==(const SeriesRefs&) const = default;
};
SeriesRefs data_block_refs(std::uint64_t series_position, std::uint64_t category_count);
// The refs of the series a sheet gives for position p: the helper block's ranges when the sheet
// has them (the name then is the helper header cell), else the data block's.
SeriesRefs sheet_series_refs(const SheetCells& sheet, std::uint64_t series_position,
                             std::uint64_t category_count);
// The 1-based column of the Other column of a sheet (none when the sheet has no Other column).
std::optional<std::uint64_t> other_column(const SheetCells& sheet);

}  // namespace chart
