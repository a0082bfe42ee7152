// The worksheet of a chart's embedded workbook: the data block in sheet order, the helper block
// whose formulas compute what the chart draws, and the Other column.
#include "chart/worksheet.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "chart/family.h"
#include "chart/numbers.h"
#include "chart/reshape.h"

namespace chart {

namespace {

// Shortest round-trip text without exponent (100, 750, 0.0625, -2.5); one longer than 32
// characters (1e-320, 1e308) in the shortest round-trip form, with an exponent.
std::string plain_number(double value) {
  // Large enough for the longest fixed form of a double, which runs to more than 300 characters
  // for the smallest and largest values.
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc{}) return "0";
  // The second conversion overwrites the same buffer, so end has to move to the new, shorter end
  // before the string is built.
  if (end - buffer > 32) {
    const auto shortest = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (shortest.ec != std::errc{}) return "0";
    end = shortest.ptr;
  }
  return std::string(buffer, end);
}

// Relative A1 reference without dollar signs; both column and row count from 1, so (2, 5) is B5.
std::string cell_ref(std::uint64_t column, std::uint64_t row) {
  return fmt::format("{}{}", column_letters(column), row);
}

// Grows a row with blank cells and never shortens it, so wider rows keep their content.
void widen(std::vector<SheetCell>& row, std::size_t width) {
  if (row.size() < width) row.resize(width);
}

}  // namespace

bool helper_block_needed(const ChartPlot& plot) {
  // Dates the workbook holds as dates are charted from its own cells; typed ones through the
  // helper block's DATE formulas.
  return plot.squeeze || !plot.label_texts.empty() || !plot.axes.rows.empty() ||
         (plot.date_axis && plot.date_axis->code.empty());
}

// Turns a spreadsheet day serial into year, month and day. 25569 is the serial of 1970-01-01, and
// 719468 moves the origin to 0000-03-01, so that a leap day is the last day of its year. Serial
// 25569 gives z = 719468, era 4, year of era 369, day 306 of the March-based year, hence
// 1970-01-01.
CivilDay civil_day_from_serial(std::int64_t serial) {
  const std::int64_t z = serial - 25569 + 719468;
  // Division rounds toward zero in C++, so a negative z is shifted first to get the era below it.
  // This keeps doe within 0 to 146096.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<std::uint64_t>(z - era * 146097);
  const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March: mp 0 is March and mp 10 is January. January and February therefore
  // belong to the next calendar year, which the return line adds.
  const std::uint64_t mp = (5 * doy + 2) / 153;
  const auto d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  return CivilDay{m <= 2 ? y + 1 : y, m, d};
}

// For text placed inside a string literal of a formula, where a quote is written as two; a number
// format holding "kg" in quotes would otherwise end the literal early.
std::string doubled_quotes(std::string_view text) {
  std::string out;
  for (char ch : text) {
    out += ch;
    if (ch == '"') out += '"';
  }
  return out;
}

// Column numbers count from 1 and there is no zero digit, hence the minus one before both the
// remainder and the division. 26 gives Z, 27 gives AA, and 28 gives B first, then A in front: AB.
// 0 gives an empty text.
std::string column_letters(std::uint64_t column) {
  std::string out;
  while (column > 0) {
    out.insert(out.begin(), static_cast<char>('A' + (column - 1) % 26));
    column = (column - 1) / 26;
  }
  return out;
}

// Absolute range from row 2, below the header, to the given last row: (6, 4) gives $F$2:$F$4. It
// takes a row number, not a count of data rows.
std::string column_range_text(std::uint64_t column, std::uint64_t last_row) {
  const std::string letters = column_letters(column);
  return fmt::format("${0}$2:${0}${1}", letters, last_row);
}

// True when rows is a permutation of 0 to count - 1. {2, 0, 1} passes for three categories; {0, 0,
// 1}, a wrong length or an entry of 3 fails. Callers index with the entries unchecked after this
// test.
bool is_category_order(const std::vector<std::uint64_t>& rows, std::size_t count) {
  if (rows.size() != count) return false;
  std::vector<bool> seen(count, false);
  for (std::uint64_t r : rows) {
    if (r >= count || seen[r]) return false;
    seen[r] = true;
  }
  return true;
}

// The data comes in drawing order, and rows[d] is the data row that drawn category d has in the
// sheet. Categories A, B, C with rows {2, 0, 1} become B, C, A. Without a valid order the copy
// keeps the drawing order.
ChartData data_in_sheet_order(const ChartData& data, const std::vector<std::uint64_t>& rows) {
  const std::size_t m = data.categories.size();
  if (!is_category_order(rows, m)) return clone_chart_data(data);
  ChartData out = clone_chart_data(data);
  for (std::size_t d = 0; d < m; ++d)
    out.categories[rows[d]] = data.categories[d];
  for (std::size_t p = 0; p < data.series.size(); ++p) {
    auto& values = out.series[p].values;
    // Each series is resized to the category count before the indexed writes, so a series shorter
    // than the categories cannot be written past its end.
    values.assign(m, std::nullopt);
    for (std::size_t d = 0; d < m; ++d)
      values[rows[d]] = value_at(data.series[p].values, d);
  }
  return out;
}

SheetCells data_block_cells(const ChartData& data) {
  SheetCells out;
  const std::size_t g = data.series.size();
  // The top left cell stays blank; the series names start in column B.
  std::vector<SheetCell> header(1);
  for (const auto& series : data.series)
    header.emplace_back(SheetText{series.name});
  out.rows.push_back(std::move(header));
  for (std::size_t i = 0; i < data.categories.size(); ++i) {
    std::vector<SheetCell> row;
    row.emplace_back(SheetText{data.categories[i]});
    for (std::size_t p = 0; p < g; ++p) {
      const auto value = series_value(data, p, i);
      // A missing or non-finite value becomes a blank cell. The helper formulas test with
      // ISNUMBER, so a 0 here would be drawn as a real value.
      if (value && std::isfinite(*value)) {
        row.emplace_back(SheetNumber{*value});
      } else {
        row.emplace_back(std::monostate{});
      }
    }
    out.rows.push_back(std::move(row));
  }
  // Category column plus one per series. other_column uses it to tell the data block from what
  // stands to its right.
  out.data_width = g + 1;
  return out;
}

// Formula that compresses the stretch between from and to into the height room. With 100, 900 and
// 50, values up to 100 stay, 1000 becomes 1000 - 750 = 250, and 500 becomes 100 + 400 * 0.0625 =
// 125. At 900 both upper branches give 150, so the scale has no jump.
std::string break_formula(std::string_view expression, const Squeeze& squeeze) {
  const double a = squeeze.from;
  const double b = squeeze.to;
  const double c = squeeze.room;
  return fmt::format("IF({0}<={1},{0},IF({0}>={2},{0}-{3},{1}+({0}-{1})*{4}))", expression,
                     plain_number(a), plain_number(b), plain_number(b - a - c),
                     plain_number(c / (b - a)));
}

// Sum of the positive values from the first series through the given one. The start column is
// fixed at B; position 2 in row 5 gives a range of $B5:D5.
std::string positive_sum_formula(std::uint64_t sheet_row, std::uint64_t series_position) {
  return fmt::format("SUMIF(${}{}:{},\">0\")", "B", sheet_row,
                     cell_ref(series_position + 2, sheet_row));
}

namespace {

// Writes the helper block one blank column to the right of the data. With two series the data is
// in A to C, the drawn categories in E, the drawn values in F and G, and the label texts in H and
// I. Helper rows stand in drawing order, while their formulas point at the data rows, which may
// stand in another order.
void add_helper_block(SheetCells& cells, const ChartData& data, const ChartPlot& plot) {
  const std::size_t g = data.series.size();
  const std::size_t m = data.categories.size();
  const bool labels = !plot.label_texts.empty();
  const std::size_t width = g == 0 ? 4 : (labels ? 3 * g + 3 : 2 * g + 3);
  const PlotFamily family = family_of(data.kind);
  // A broken category order counts as empty: every helper row refers to its own data row.
  const bool ordered = is_category_order(plot.axes.rows, m);
  auto sheet_row = [&](std::size_t d) -> std::uint64_t {
    return ordered ? plot.axes.rows[d] + 2 : d + 2;
  };
  // Supplies the cached results, so the chart shows the squeezed values before the workbook is
  // recalculated. It must agree with what the formulas below compute.
  const ChartData values = plot.squeeze ? data_with_squeeze(data, *plot.squeeze) : data;

  cells.rows.resize(m + 1);
  for (auto& row : cells.rows)
    widen(row, width);
  auto& header = cells.rows[0];
  header[g + 2] = SheetText{"Category (as drawn)"};
  for (std::size_t p = 0; p < g; ++p) {
    header[g + 3 + p] = SheetText{fmt::format("{} (as drawn)", data.series[p].name)};
    if (labels) header[2 * g + 3 + p] = SheetText{fmt::format("{} (label)", data.series[p].name)};
  }

  for (std::size_t d = 0; d < m; ++d) {
    auto& row = cells.rows[d + 1];
    const std::uint64_t r = sheet_row(d);
    const bool dated = plot.date_axis && d < plot.date_axis->days.size();
    if (dated) {
      const std::int64_t day = plot.date_axis->days[d];
      const CivilDay c = civil_day_from_serial(day);
      row[g + 2] = NumberFormula{fmt::format("=DATE({},{},{})", c.year, c.month, c.day),
                                 static_cast<double>(day)};
    } else {
      // A plain reference to a blank cell evaluates to 0, so a blank category is turned into an
      // empty text explicitly.
      row[g + 2] = TextFormula{fmt::format("=IF(ISBLANK(A{0}),\"\",A{0})", r),
                               d < data.categories.size() ? data.categories[d] : std::string{}};
    }
    for (std::size_t p = 0; p < g; ++p) {
      const std::string v = column_letters(p + 2);
      const std::string c = fmt::format("{}{}", v, r);
      std::string e = c;
      // In a stack the break applies to the running total, so a segment is the broken total
      // through it minus the broken total below it. With a break of 100 to 900 and room 50,
      // segments 80 and 920 give 80 and 250 - 80 = 170. Values of zero or less pass unchanged, as
      // the totals count positive values alone.
      if (plot.squeeze && family.stacked()) {
        const std::string lower =
            p == 0 ? std::string("0")
                   : break_formula(positive_sum_formula(r, p - 1), *plot.squeeze);
        e = fmt::format("IF({0}<=0,{0},{1}-{2})", c,
                        break_formula(positive_sum_formula(r, p), *plot.squeeze), lower);
      } else if (plot.squeeze) {
        e = break_formula(c, *plot.squeeze);
      }
      const auto value = series_value(values, p, d);
      // A cell without a number gives NA(), which a chart treats as no value, and the cached
      // result beside it is NaN.
      row[g + 3 + p] = NumberFormula{fmt::format("=IF(ISNUMBER({}),{},NA())", c, e),
                                     value && std::isfinite(*value) ? *value : std::nan("")};
      if (!labels) continue;
      const std::string code = p < plot.series_looks.size()
                                   ? doubled_quotes(plot.series_looks[p].number_format)
                                   : std::string("General");
      // Label texts are built from the data cell c, not from the drawn value e, so a squeezed bar
      // still shows its true number.
      const std::string t = fmt::format("TEXT({},\"{}\")", c, code);
      const std::string s =
          fmt::format("SUMIF(${}{}:${}{},\">0\")", "B", r, column_letters(g + 1), r);
      const std::string share = fmt::format("TEXT({}/{},\"0%\")", c, s);
      // Percent charts show shares unless the labels of this series have a content set in their
      // format.
      LabelContent content = family.percent() ? LabelContent::share : LabelContent::value;
      if (auto format = format_for_element(plot.formats, Element{Element::Labels{p}});
          format && format->content) {
        content = *format->content;
      }
      std::string x;
      switch (content) {
        case LabelContent::value:
          x = t;
          break;
        case LabelContent::share:
          x = share;
          break;
        case LabelContent::value_and_share:
          x = fmt::format("{}&\" (\"&{}&\")\"", t, share);
          break;
        case LabelContent::series:
          x = fmt::format("${}$1", v);
          break;
        case LabelContent::category:
          x = fmt::format("$A{}", r);
          break;
      }
      std::string cached;
      if (p < plot.label_texts.size() && d < plot.label_texts[p].size()) {
        cached = plot.label_texts[p][d];
      }
      // Same zero-based column as the label header above, 2 * g + 3 + p. A cell without a number
      // gets an empty label instead of an error text.
      row[2 * g + 4 + p - 1] = TextFormula{fmt::format("=IF(ISNUMBER({}),{},\"\")", c, x), cached};
    }
  }
  // One pair of category and value ranges per series, which sheet_series_refs later prefers to the
  // data block. Sheets without a helper block leave this list empty.
  for (std::size_t p = 0; p < g; ++p) {
    cells.series_ranges.emplace_back(column_range_text(g + 3, m + 1),
                                     column_range_text(g + 4 + p, m + 1));
  }
}

}  // namespace

// Scatter data and waterfalls have sheet layouts of their own and leave first. For the rest, the
// data block is built, then the helper block if needed, then the "Other" column.
SheetCells build_sheet_cells(const ChartData& data, const ChartPlot& plot) {
  if (plot.scatter || data.scatter) return scatter_sheet_cells(data, plot);
  if (data.kind == ChartKind::waterfall) return waterfall_sheet_cells(data);

  const std::size_t g = data.series.size();
  const std::size_t m = data.categories.size();
  const bool helper = helper_block_needed(plot);
  SheetCells cells;
  if (!helper) {
    cells = data_block_cells(data);
  } else {
    // Just the data block takes the sheet order; the helper block gets the data in drawing order,
    // because it does the mapping to sheet rows itself.
    cells = data_block_cells(data_in_sheet_order(data, plot.axes.rows));
    add_helper_block(cells, data, plot);
  }

  if (plot.other && *plot.other < g) {
    const std::size_t n = *plot.other;
    // Column of "Other", counted from 1, with a blank column before it. With two series it is 5
    // (E) beside a plain data block and 11 (K) beside a helper block. The second number leaves
    // room for the label columns even when there are none.
    const std::size_t k = helper ? 3 * g + 5 : g + 3;
    const bool ordered = is_category_order(plot.axes.rows, m);
    const auto others = other_series_values(data, n);
    cells.rows.resize(std::max<std::size_t>(cells.rows.size(), m + 1));
    for (auto& row : cells.rows)
      widen(row, k);
    cells.rows[0][k - 1] = SheetText{"Other"};
    for (std::size_t d = 0; d < m; ++d) {
      const std::uint64_t r = ordered ? plot.axes.rows[d] + 2 : d + 2;
      // Runs from series n to the last one: n = 1 of three series in row 2 gives C2:D2.
      const std::string range =
          fmt::format("{0}{1}:{2}{1}", column_letters(n + 2), r, column_letters(g + 1));
      const auto value = value_at(others, d);
      // SUM over blank cells is 0, so the count is tested first to keep an empty row without a
      // value.
      cells.rows[d + 1][k - 1] =
          NumberFormula{fmt::format("=IF(COUNT({0})=0,NA(),SUM({0}))", range),
                        value && std::isfinite(*value) ? *value : std::nan("")};
    }
  }
  return cells;
}

// Position 0 with three categories gives the name $B$1, the categories $A$2:$A$4 and the values
// $B$2:$B$4.
SeriesRefs data_block_refs(std::uint64_t series_position, std::uint64_t category_count) {
  const std::uint64_t column = series_position + 2;
  return SeriesRefs{fmt::format("${}$1", column_letters(column)),
                    column_range_text(1, category_count + 1),
                    column_range_text(column, category_count + 1)};
}

SeriesRefs sheet_series_refs(const SheetCells& sheet, std::uint64_t series_position,
                             std::uint64_t category_count) {
  // No helper range for this series: the chart then reads the data block directly.
  if (series_position >= sheet.series_ranges.size()) {
    return data_block_refs(series_position, category_count);
  }
  const auto& [categories, values] = sheet.series_ranges[series_position];
  // The value range's header cell: `$F$2:$F$4` names `$F$1`.
  const auto end = values.find("$2:");
  const std::string name = values.substr(0, end) + "$1";
  return SeriesRefs{name, categories, values};
}

// Searches from the right and stops before the data block, so a series that is itself named
// "Other" is not taken for the helper column. The result counts from 1.
std::optional<std::uint64_t> other_column(const SheetCells& sheet) {
  if (sheet.rows.empty()) return std::nullopt;
  const auto& header = sheet.rows[0];
  for (std::size_t c = header.size(); c-- > sheet.data_width;) {
    const auto* text = std::get_if<SheetText>(&header[c]);
    if (text && text->text == "Other") return c + 1;
  }
  return std::nullopt;
}

}  // namespace chart
