// The scatter and bubble worksheet: the table the user edits (label, x, y, size, group, second
// label) and, beside it, one block of formula columns per group that picks that group's points,
// then the label columns as drawn.
#include <cmath>

#include <fmt/format.h>

#include "chart/worksheet.h"

namespace chart {

namespace {

// Missing and infinite numbers both become NaN, the cached value that the formula cells hold when
// they have no number.
double finite_or_nan(std::optional<double> value) {
  return value && std::isfinite(*value) ? *value : std::nan("");
}

SheetCell number_or_empty(std::optional<double> value) {
  if (value && std::isfinite(*value)) return SheetNumber{*value};
  return std::monostate{};
}

}  // namespace

// The order fixes the column letters used in the formulas: the group is in D for a scatter chart
// and in E for a bubble chart, where the size takes D.
std::vector<std::string> scatter_sheet_headers(ChartKind kind) {
  if (kind == ChartKind::bubble) return {"Label", "X", "Y", "Size", "Group", "Label 2"};
  return {"Label", "X", "Y", "Group", "Label 2"};
}

SheetCells scatter_sheet_cells(const ChartData& data, const ChartPlot& plot) {
  const bool bubble = data.kind == ChartKind::bubble;
  // b is the index of the second label's column and k the number of formula columns per group. One
  // empty column follows the user's table. A scatter chart with two groups has b = 4 and k = 2:
  // index 5 is empty, 6 to 9 are the groups, 10 and 11 the drawn labels, 12 columns in all.
  const std::size_t b = bubble ? 5 : 4;
  const std::size_t k = bubble ? 3 : 2;
  const std::size_t n = data.series.size();
  const std::size_t width = b + k * n + 4;
  const auto points = scatter_points(data);
  std::string code = "General";
  if (!plot.series_looks.empty() && !plot.series_looks.front().number_format.empty()) {
    code = plot.series_looks.front().number_format;
  }
  // The format code is placed inside a quoted string in the TEXT formula, so its own quotes must
  // be doubled.
  code = doubled_quotes(code);

  SheetCells out;
  out.rows.assign(points.size() + 1, std::vector<SheetCell>(width));
  // Counts the user's columns alone, without the formula columns beside them.
  out.data_width = b + 1;
  const auto headers = scatter_sheet_headers(data.kind);
  for (std::size_t c = 0; c < headers.size(); ++c)
    out.rows[0][c] = SheetText{headers[c]};
  for (std::size_t g = 0; g < n; ++g) {
    const std::string& name = data.series[g].name;
    out.rows[0][b + 2 + k * g] = SheetText{fmt::format("{} X", name)};
    out.rows[0][b + 3 + k * g] = SheetText{name};
    if (bubble) out.rows[0][b + 4 + 3 * g] = SheetText{fmt::format("{} size", name)};
  }
  out.rows[0][b + k * n + 2] = SheetText{"Label (as drawn)"};
  out.rows[0][b + k * n + 3] = SheetText{"Label 2 (as drawn)"};

  const std::string group_letter = bubble ? "E" : "D";
  for (std::size_t i = 0; i < points.size(); ++i) {
    const ScatterPoint& point = points[i];
    auto& row = out.rows[i + 1];
    // Sheet rows count from 1 and the first holds the headers, so point 0 is in row 2.
    const std::size_t r = i + 2;
    row[0] = SheetText{point.name};
    row[1] = number_or_empty(point.x);
    row[2] = number_or_empty(point.y);
    if (bubble) row[3] = number_or_empty(point.size);
    row[b - 1] = SheetText{point.group < n ? data.series[point.group].name : std::string{}};
    if (!point.label.empty()) row[b] = SheetText{point.label};

    // The same conditions as in the formula below, so that the cached numbers agree with what the
    // sheet would calculate.
    const bool complete = point.x && point.y && (!bubble || (point.size && *point.size > 0));
    for (std::size_t g = 0; g < n; ++g) {
      // For a scatter chart's first point and a group named North the condition grows to
      // $D2="North",ISNUMBER($B2),ISNUMBER($C2).
      std::string cond =
          fmt::format("${}{}=\"{}\"", group_letter, r, doubled_quotes(data.series[g].name));
      cond += fmt::format(",ISNUMBER(${}{})", "B", r);
      cond += fmt::format(",ISNUMBER(${}{})", "C", r);
      if (bubble) {
        cond += fmt::format(",ISNUMBER(${}{})", "D", r);
        cond += fmt::format(",${}{}>0", "D", r);
      }
      const bool mine = point.group == g && complete;
      const std::optional<double> values[3] = {point.x, point.y, point.size};
      const char* letters[3] = {"B", "C", "D"};
      for (std::size_t v = 0; v < k; ++v) {
        // A point of another group, or an incomplete one, gives NA() with NaN as the cached value;
        // spreadsheet charts don't plot such a cell as a number.
        row[b + 2 + k * g + v] =
            NumberFormula{fmt::format("=IF(AND({}),${}{},NA())", cond, letters[v], r),
                          mine ? finite_or_nan(values[v]) : std::nan("")};
      }
    }

    if (!plot.scatter) continue;
    for (std::size_t slot = 0; slot < 2; ++slot) {
      const auto& choice = plot.scatter->labels[slot];
      if (!choice) continue;
      const auto value = static_cast<unsigned>(*choice);
      // The choice's numeric value doubles as a column number: 2, 3 and 4 become B, C and D. In a
      // scatter chart D holds the group, so 4 is accepted for bubbles alone.
      if (value < 2 || value > 4 || (value == 4 && !bubble)) continue;
      const char letter = static_cast<char>(64 + value);
      std::string cached;
      // The drawn texts may be shorter than the points; the cached text is then empty.
      if (slot < plot.label_texts.size() && i < plot.label_texts[slot].size()) {
        cached = plot.label_texts[slot][i];
      }
      row[b + k * n + 2 + slot] = TextFormula{
          fmt::format("=IF(ISNUMBER(${0}{1}),TEXT(${0}{1},\"{2}\"),\"\")", letter, r, code),
          cached};
    }
  }
  return out;
}

}  // namespace chart
