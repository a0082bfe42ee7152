// The one gate every write of a chart's workbook goes through (see chart/workbook_gate.h).
#include "chart/workbook_gate.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <utility>

#include "chart/chart_xml.h"
#include "chart/copied_cells.h"
#include "chart/package.h"
#include "chart/waterfall.h"

namespace chart {
namespace {

// The program writes its parts on this sheet, its table at A1.
constexpr std::string_view program_sheet = "Sheet1";

bool letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool digit(char c) {
  return c >= '0' && c <= '9';
}

// A cell reference `$?LETTERS$?DIGITS` (1 to 3 letters), its column and row from 1.
struct GateReference {
  bool column_absolute = false;
  std::uint64_t column = 0;
  bool row_absolute = false;
  std::uint64_t row = 0;
};

std::optional<GateReference> parse_gate_reference(std::string_view token) {
  GateReference out;
  std::size_t i = 0;
  if (i < token.size() && token[i] == '$') {
    out.column_absolute = true;
    ++i;
  }
  const std::size_t letters = i;
  while (i < token.size() && letter(token[i])) {
    out.column = out.column * 26 + static_cast<std::uint64_t>((token[i] & ~0x20) - 'A' + 1);
    ++i;
  }
  if (i == letters || i - letters > 3) return std::nullopt;
  if (i < token.size() && token[i] == '$') {
    out.row_absolute = true;
    ++i;
  }
  const std::size_t digits = i;
  while (i < token.size() && digit(token[i]) && out.row <= max_grid_rows) {
    out.row = out.row * 10 + static_cast<std::uint64_t>(token[i] - '0');
    ++i;
  }
  if (i == digits || i != token.size() || out.row == 0 || out.row > max_grid_rows ||
      out.column > max_grid_columns)
    return std::nullopt;
  return out;
}

bool name_character(char c) {
  return letter(c) || digit(c) || c == '_' || c == '.' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Walks a formula: `on_sheet` for each sheet name before a `!` (its text as written, quotes
// included), `on_reference` for each cell reference; everything else is copied by `copy`.
template <typename Sheet, typename Reference, typename Copy>
void walk_formula(std::string_view f, Sheet on_sheet, Reference on_reference, Copy copy) {
  std::size_t i = 0;
  while (i < f.size()) {
    const char c = f[i];
    if (c == '"') {
      std::size_t j = i + 1;
      while (j < f.size()) {
        if (f[j] == '"' && j + 1 < f.size() && f[j + 1] == '"') {
          j += 2;
        } else if (f[j] == '"') {
          ++j;
          break;
        } else {
          ++j;
        }
      }
      copy(f.substr(i, j - i));
      i = j;
    } else if (c == '\'') {
      std::size_t j = i + 1;
      while (j < f.size()) {
        if (f[j] == '\'' && j + 1 < f.size() && f[j + 1] == '\'') {
          j += 2;
        } else if (f[j] == '\'') {
          ++j;
          break;
        } else {
          ++j;
        }
      }
      if (j < f.size() && f[j] == '!') {
        on_sheet(f.substr(i, j - i));
        copy("!");
        i = j + 1;
      } else {
        copy(f.substr(i, j - i));
        i = j;
      }
    } else if (digit(c)) {
      // A number: digits, a point, an exponent.
      std::size_t j = i;
      while (j < f.size() && (digit(f[j]) || f[j] == '.'))
        ++j;
      if (j < f.size() && (f[j] == 'e' || f[j] == 'E')) {
        std::size_t k = j + 1;
        if (k < f.size() && (f[k] == '+' || f[k] == '-')) ++k;
        if (k < f.size() && digit(f[k])) {
          j = k;
          while (j < f.size() && digit(f[j]))
            ++j;
        }
      }
      copy(f.substr(i, j - i));
      i = j;
    } else if (name_character(c)) {
      std::size_t j = i;
      while (j < f.size() && name_character(f[j]))
        ++j;
      const std::string_view token = f.substr(i, j - i);
      if (j < f.size() && f[j] == '!') {
        on_sheet(token);
        copy("!");
        i = j + 1;
        continue;
      }
      const bool call = j < f.size() && f[j] == '(';
      const std::optional<GateReference> reference =
          call ? std::nullopt : parse_gate_reference(token);
      if (reference)
        on_reference(*reference);
      else
        copy(token);
      i = j;
    } else {
      copy(f.substr(i, 1));
      ++i;
    }
  }
}

// The first cell reference of a formula, or none.
std::optional<GateReference> first_gate_reference(std::string_view formula) {
  std::optional<GateReference> out;
  walk_formula(
      formula, [](std::string_view) {},
      [&](const GateReference& r) {
        if (!out) out = r;
      },
      [](std::string_view) {});
  return out;
}

// The text of the first `<c:f>` inside `<{element}>` of a series' text, or none.
std::optional<std::string> series_formula(std::string_view ser, std::string_view element) {
  const std::string open = fmt::format("<{}>", element);
  const std::size_t at = ser.find(open);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string close = fmt::format("</{}>", element);
  const std::size_t end = ser.find(close, at);
  const std::string_view inside = ser.substr(at, end == std::string_view::npos ? end : end - at);
  const std::size_t f = inside.find("<c:f>");
  if (f == std::string_view::npos) return std::nullopt;
  const std::size_t f_end = inside.find("</c:f>", f);
  if (f_end == std::string_view::npos) return std::nullopt;
  return xml::unescape(inside.substr(f + 5, f_end - f - 5));
}

// The formula text of the first `<c:f>` inside the element `<{element}>` of the first series.
std::optional<std::string> first_series_formula(std::string_view chart_xml,
                                                std::string_view element) {
  const std::size_t series = chart_xml.find("<c:ser>");
  if (series == std::string_view::npos) return std::nullopt;
  const std::size_t series_end = chart_xml.find("</c:ser>", series);
  return series_formula(chart_xml.substr(series, series_end - series), element);
}

bool same_sheet_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The rows moved to the place: `row` empty rows above, `column` empty cells before each row,
// each formula's references moved with them; where the place holds the series' own cells, each
// cell at its own (`table_spot`). None where a cell the change writes has no cell of its own to
// go to: the first such cell's row and column.
std::expected<std::vector<std::vector<SheetCell>>, std::pair<std::size_t, std::size_t>> placed_rows(
    const std::vector<std::vector<SheetCell>>& rows, const WorkbookPlace& place,
    const std::vector<std::vector<SheetCell>>* other = nullptr) {
  if (place.row == 0 && place.column == 0 && !own_series_cells(place)) return rows;
  if (own_series_cells(place)) {
    static const SheetCell empty{};
    std::vector<std::vector<SheetCell>> out;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      for (std::size_t c = 0; c < rows[r].size(); ++c) {
        const SheetCell& cell = rows[r][c];
        const SheetCell& was = other != nullptr && r < other->size() && c < (*other)[r].size()
                                   ? (*other)[r][c]
                                   : empty;
        if (std::holds_alternative<std::monostate>(cell) &&
            std::holds_alternative<std::monostate>(was))
          continue;
        const std::optional<SheetSpot> spot = table_spot(place, r, c);
        if (!spot) {
          if (cell == was) continue;
          return std::unexpected(std::pair{r, c});
        }
        if (out.size() <= spot->row) out.resize(static_cast<std::size_t>(spot->row) + 1);
        auto& row = out[static_cast<std::size_t>(spot->row)];
        if (row.size() <= spot->column) row.resize(static_cast<std::size_t>(spot->column) + 1);
        row[static_cast<std::size_t>(spot->column)] = cell;
      }
    }
    return out;
  }
  std::vector<std::vector<SheetCell>> out(static_cast<std::size_t>(place.row));
  out.reserve(out.size() + rows.size());
  for (const auto& row : rows) {
    std::vector<SheetCell> moved(static_cast<std::size_t>(place.column));
    moved.reserve(moved.size() + row.size());
    for (const SheetCell& cell : row) {
      if (const auto* n = std::get_if<NumberFormula>(&cell)) {
        moved.emplace_back(
            NumberFormula{shifted_formula(n->formula, place.row, place.column), n->cached});
      } else if (const auto* t = std::get_if<TextFormula>(&cell)) {
        moved.emplace_back(
            TextFormula{shifted_formula(t->formula, place.row, place.column), t->cached});
      } else {
        moved.push_back(cell);
      }
    }
    out.push_back(std::move(moved));
  }
  return out;
}

std::string_view without_equals(std::string_view formula) {
  if (formula.starts_with('=')) formula.remove_prefix(1);
  return formula;
}

// Whether the workbook's filled cell holds what the program writes there (left by an earlier
// write of the chart's own), `read` being the grid's reading of it.
bool holds_what_is_written(const FilledCell& held, const CellValue* read,
                           const SheetCell& written) {
  if (const auto* f = std::get_if<NumberFormula>(&written))
    return !held.formula.empty() && held.formula == without_equals(f->formula);
  if (const auto* f = std::get_if<TextFormula>(&written))
    return !held.formula.empty() && held.formula == without_equals(f->formula);
  if (!held.formula.empty() || read == nullptr) return false;
  if (const auto* t = std::get_if<SheetText>(&written)) {
    const auto* text = std::get_if<std::string>(read);
    return text && *text == t->text;
  }
  if (const auto* n = std::get_if<SheetNumber>(&written)) {
    const auto* number = std::get_if<double>(read);
    return number && *number == n->value;
  }
  return false;
}

// The text of a sheet name as a formula writes it before its `!`: its quotes taken off.
std::string unquoted_sheet(std::string_view written) {
  if (!written.starts_with('\'')) return std::string(written);
  std::string out;
  for (std::size_t i = 1; i + 1 < written.size(); ++i) {
    out += written[i];
    if (written[i] == '\'' && i + 2 < written.size() && written[i + 1] == '\'') ++i;
  }
  return out;
}

// The pieces of a formula's top-level union `(a,b,…)` (the formula itself where it is none).
std::vector<std::string_view> union_pieces(std::string_view f) {
  while (!f.empty() && f.front() == ' ')
    f.remove_prefix(1);
  while (!f.empty() && f.back() == ' ')
    f.remove_suffix(1);
  if (f.starts_with('=')) f.remove_prefix(1);
  if (!(f.size() >= 2 && f.front() == '(' && f.back() == ')')) return {f};
  f = f.substr(1, f.size() - 2);
  std::vector<std::string_view> out;
  std::size_t from = 0;
  char quote = 0;
  for (std::size_t i = 0; i < f.size(); ++i) {
    const char c = f[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ',') {
      out.push_back(f.substr(from, i - from));
      from = i + 1;
    }
  }
  out.push_back(f.substr(from));
  return out;
}

// The cells of one piece (`Sheet!$A$2:$A$6`, `$B$1`), its sheet as written (quotes off); none for
// a rectangle of several rows and columns or anything that is no reference.
std::optional<FormulaSpots> piece_spots(std::string_view piece) {
  FormulaSpots out;
  const std::size_t bang = piece.rfind('!');
  if (bang != std::string_view::npos) {
    out.sheet = unquoted_sheet(piece.substr(0, bang));
    piece.remove_prefix(bang + 1);
  }
  const std::size_t colon = piece.find(':');
  const auto first = parse_gate_reference(piece.substr(0, colon));
  if (!first) return std::nullopt;
  GateReference last = *first;
  if (colon != std::string_view::npos) {
    const auto second = parse_gate_reference(piece.substr(colon + 1));
    if (!second) return std::nullopt;
    last = *second;
  }
  const std::uint64_t r0 = std::min(first->row, last.row);
  const std::uint64_t r1 = std::max(first->row, last.row);
  const std::uint64_t c0 = std::min(first->column, last.column);
  const std::uint64_t c1 = std::max(first->column, last.column);
  if (r0 != r1 && c0 != c1) return std::nullopt;
  if ((r1 - r0) + (c1 - c0) > max_grid_rows) return std::nullopt;
  for (std::uint64_t r = r0; r <= r1; ++r)
    for (std::uint64_t c = c0; c <= c1; ++c)
      out.spots.push_back({r - 1, c - 1});
  return out;
}

// The unit step between two neighbouring cells of a line (down or right), or none.
std::optional<SheetSpot> unit_step(SheetSpot from, SheetSpot to) {
  if (to.row == from.row + 1 && to.column == from.column) return SheetSpot{1, 0};
  if (to.column == from.column + 1 && to.row == from.row) return SheetSpot{0, 1};
  return std::nullopt;
}

// The step along a line of cells (each one down or right of the one before), or none.
std::optional<SheetSpot> line_step(const std::vector<SheetSpot>& spots) {
  if (spots.size() < 2) return std::nullopt;
  const std::optional<SheetSpot> step = unit_step(spots[0], spots[1]);
  if (!step) return std::nullopt;
  for (std::size_t i = 2; i < spots.size(); ++i)
    if (unit_step(spots[i - 1], spots[i]) != step) return std::nullopt;
  return step;
}

// The direction of a series' values: their own line, else its categories' across, else down.
SheetSpot values_step(const SeriesPlace& series) {
  if (auto step = line_step(series.values)) return *step;
  if (auto step = line_step(series.categories)) return *step;
  return {1, 0};
}

// The `index`-th cell of a line that holds `spots` (past its end along the line's step, `step`
// where the line is one cell); none past the end of cells that are no line.
std::optional<SheetSpot> spot_along_line(const std::vector<SheetSpot>& spots, std::uint64_t index,
                                         std::optional<SheetSpot> step) {
  if (index < spots.size()) return spots[index];
  if (spots.empty()) return std::nullopt;
  if (spots.size() >= 2) step = line_step(spots);
  if (!step) return std::nullopt;
  const std::uint64_t past = index - spots.size() + 1;
  const SheetSpot last = spots.back();
  const std::uint64_t row = last.row + step->row * past;
  const std::uint64_t column = last.column + step->column * past;
  if (row >= max_grid_rows || column >= max_grid_columns) return std::nullopt;
  return SheetSpot{row, column};
}

// The cells of categories standing in levels: the formula names one rectangle of the sheet
// (`Sheet1!$A$2:$B$9`), `count` cells along the values' line and two or more levels across it,
// each level's cells the outermost (the first column, or row) first. `across`: the values run
// across a row (the levels then rows), where the rectangle alone doesn't say.
struct FormulaLevels {
  std::string sheet;
  std::vector<std::vector<SheetSpot>> levels;
};
std::optional<FormulaLevels> level_spots(std::string_view formula, std::size_t count, bool across) {
  constexpr std::uint64_t most_levels = 16;
  std::string_view piece = union_pieces(formula).front();
  FormulaLevels out;
  const std::size_t bang = piece.rfind('!');
  if (bang != std::string_view::npos) {
    out.sheet = unquoted_sheet(piece.substr(0, bang));
    piece.remove_prefix(bang + 1);
  }
  const std::size_t colon = piece.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto first = parse_gate_reference(piece.substr(0, colon));
  const auto second = parse_gate_reference(piece.substr(colon + 1));
  if (!first || !second || count == 0) return std::nullopt;
  const std::uint64_t r0 = std::min(first->row, second->row) - 1;
  const std::uint64_t r1 = std::max(first->row, second->row) - 1;
  const std::uint64_t c0 = std::min(first->column, second->column) - 1;
  const std::uint64_t c1 = std::max(first->column, second->column) - 1;
  const std::uint64_t rows = r1 - r0 + 1;
  const std::uint64_t columns = c1 - c0 + 1;
  // Levels in columns beside values running down, or in rows above values running across.
  const bool fits_rows = columns == count && rows >= 2 && rows <= most_levels;
  const bool in_columns =
      rows == count && columns >= 2 && columns <= most_levels && !(across && fits_rows);
  const bool in_rows = !in_columns && fits_rows;
  if (!in_columns && !in_rows) return std::nullopt;
  for (std::uint64_t level = 0; level < (in_columns ? columns : rows); ++level) {
    std::vector<SheetSpot> spots;
    for (std::uint64_t i = 0; i < count; ++i)
      spots.push_back(in_columns ? SheetSpot{r0 + i, c0 + level} : SheetSpot{r0 + level, c0 + i});
    out.levels.push_back(std::move(spots));
  }
  return out;
}

// Whether a formula is one range of cells (no union, no name): one that can grow.
bool plain_range(std::string_view formula) {
  const std::vector<std::string_view> pieces = union_pieces(formula);
  return pieces.size() == 1 && piece_spots(pieces.front()).has_value();
}

// Each plotted series' own cells as the part's formulas name them (its `<c:ser>`s in order: the
// series hidden with the chart's filter are `c15:ser`s and plot nothing), or none where a
// formula names cells no series of the table can stand in (or several sheets).
std::optional<std::vector<SeriesPlace>> part_series_places(std::string_view chart_xml,
                                                           std::string_view workbook,
                                                           std::string& sheet) {
  std::vector<SeriesPlace> out;
  bool sheet_known = false;
  const auto resolve = [&](const std::string& formula, std::vector<SheetSpot>& spots) -> bool {
    auto found = formula_spots(formula, workbook);
    if (!found) return false;
    if (!sheet_known) {
      sheet = found->sheet;
      sheet_known = true;
    } else if (!same_sheet_text(sheet, found->sheet)) {
      return false;
    }
    spots = std::move(found->spots);
    return true;
  };
  for (std::size_t at = chart_xml.find("<c:ser>"); at != std::string_view::npos;
       at = chart_xml.find("<c:ser>", at + 1)) {
    const std::size_t end = chart_xml.find("</c:ser>", at);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view ser = chart_xml.substr(at, end - at);
    SeriesPlace series;
    if (auto f = series_formula(ser, "c:tx")) {
      std::vector<SheetSpot> name;
      if (!resolve(*f, name) || name.size() != 1) return std::nullopt;
      series.name = name.front();
      series.name_formula = std::move(*f);
    }
    std::optional<std::string> leveled;
    if (auto f = series_formula(ser, "c:cat")) {
      if (!resolve(*f, series.categories)) {
        // A rectangle: categories in levels, read once the values' count is known.
        if (union_pieces(*f).size() != 1) return std::nullopt;
        leveled = std::move(*f);
      } else {
        series.categories_fixed = !plain_range(*f);
        series.categories_formula = std::move(*f);
      }
    }
    auto values = series_formula(ser, "c:val");
    if (!values || !resolve(*values, series.values)) return std::nullopt;
    series.values_fixed = !plain_range(*values);
    series.values_formula = std::move(*values);
    if (leveled) {
      std::optional<FormulaLevels> levels =
          level_spots(*leveled, series.values.size(), line_step(series.values) == SheetSpot{0, 1});
      if (!levels || !same_sheet_text(sheet, levels->sheet)) return std::nullopt;
      series.categories = levels->levels.back();
      series.category_levels = std::move(levels->levels);
      series.categories_fixed = true;
      series.categories_formula = std::move(*leveled);
    }
    out.push_back(std::move(series));
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// The workbook's name a series formula reads through (`Name`, `[0]!Name`, `'[0]'!Name`) whose
// definition names no cells of its own (`OFFSET(…)`: cells it computes), as the formula writes
// it; none where every piece names cells.
std::optional<std::string> computed_name_of(std::string_view formula, std::string_view workbook) {
  for (std::string_view piece : union_pieces(formula)) {
    if (piece_spots(piece)) continue;
    const std::size_t bang = piece.rfind('!');
    const std::string_view wanted = bang == std::string_view::npos ? piece : piece.substr(bang + 1);
    for (const auto& [name, target] : workbook_defined_names(workbook))
      if (same_sheet_text(name, wanted) && !formula_spots(target)) return std::string(piece);
  }
  return std::nullopt;
}

// Each plotted series' formulas (name, categories, values; "" where it has none) and the first
// workbook name one reads through whose definition computes its cells; none where none does.
std::optional<std::pair<std::string, std::vector<std::array<std::string, 3>>>> computed_names(
    std::string_view chart_xml, std::string_view workbook) {
  if (workbook.empty()) return std::nullopt;
  std::optional<std::string> found;
  std::vector<std::array<std::string, 3>> formulas;
  for (std::size_t at = chart_xml.find("<c:ser>"); at != std::string_view::npos;
       at = chart_xml.find("<c:ser>", at + 1)) {
    const std::size_t end = chart_xml.find("</c:ser>", at);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view ser = chart_xml.substr(at, end - at);
    std::array<std::string, 3> own;
    const char* const holders[] = {"c:tx", "c:cat", "c:val"};
    for (std::size_t h = 0; h < 3; ++h) {
      if (auto f = series_formula(ser, holders[h])) {
        if (!found) found = computed_name_of(*f, workbook);
        own[h] = std::move(*f);
      }
    }
    formulas.push_back(std::move(own));
  }
  if (!found) return std::nullopt;
  return std::pair{std::move(*found), std::move(formulas)};
}

// Whether the series stand as the program lays its table out from the place's corner: series k's
// name in the header row and its values below in column k + 1, the categories in column 0.
bool program_layout(const std::vector<SeriesPlace>& series, const WorkbookPlace& place) {
  for (std::size_t k = 0; k < series.size(); ++k) {
    const SeriesPlace& s = series[k];
    const std::uint64_t column = place.column + 1 + k;
    if (s.name && *s.name != SheetSpot{place.row, column}) return false;
    for (std::size_t i = 0; i < s.values.size(); ++i)
      if (s.values[i] != SheetSpot{place.row + 1 + i, column}) return false;
    for (std::size_t i = 0; i < s.categories.size(); ++i)
      if (s.categories[i] != SheetSpot{place.row + 1 + i, place.column}) return false;
  }
  return true;
}

// The inside of the first `<{element}>` of a series' text ("" where it holds none).
std::string_view element_inside(std::string_view ser, std::string_view element) {
  const std::string open = fmt::format("<{}>", element);
  const std::size_t at = ser.find(open);
  if (at == std::string_view::npos) return {};
  const std::size_t end = ser.find(fmt::format("</{}>", element), at);
  if (end == std::string_view::npos) return {};
  return ser.substr(at, end - at);
}

// The whole number written right after `prefix` at `at` of `text`, and where its digits end.
std::optional<std::pair<std::uint64_t, std::size_t>> number_after(std::string_view text,
                                                                  std::size_t at,
                                                                  std::string_view prefix) {
  std::size_t from = at + prefix.size();
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data() + from, text.data() + text.size(), n);
  if (ec != std::errc{}) return std::nullopt;
  return std::pair{n, static_cast<std::size_t>(end - text.data())};
}

constexpr std::string_view pt_prefix = "<c:pt idx=\"";
constexpr std::string_view count_prefix = "<c:ptCount val=\"";

// The positions along the plotted series' lines (each `count` cells long) at which no cache of
// theirs (`c:cat` and `c:val`, each `count` points long) holds a point, before the last that one
// does: the cells the chart does not plot (a row hidden from a chart of visible cells only, a
// wholly blank row). None where a cache is of another length, none holds a point, or the
// categories stand in levels.
std::vector<std::uint64_t> unplotted_positions(std::string_view chart_xml, std::uint64_t count) {
  if (count == 0 || count > max_grid_rows) return {};
  std::vector<bool> held(static_cast<std::size_t>(count), false);
  bool cached = false;
  for (std::size_t at = chart_xml.find("<c:ser>"); at != std::string_view::npos;
       at = chart_xml.find("<c:ser>", at + 1)) {
    const std::size_t end = chart_xml.find("</c:ser>", at);
    if (end == std::string_view::npos) return {};
    const std::string_view ser = chart_xml.substr(at, end - at);
    for (std::string_view element : {"c:cat", "c:val"}) {
      const std::string_view inside = element_inside(ser, element);
      if (inside.find("<c:multiLvlStr") != std::string_view::npos) return {};
      const std::size_t counted = inside.find(count_prefix);
      if (counted == std::string_view::npos) continue;
      const auto n = number_after(inside, counted, count_prefix);
      if (!n || n->first != count) return {};
      cached = true;
      for (std::size_t pt = inside.find(pt_prefix); pt != std::string_view::npos;
           pt = inside.find(pt_prefix, pt + 1)) {
        const auto idx = number_after(inside, pt, pt_prefix);
        if (idx && idx->first < count) held[static_cast<std::size_t>(idx->first)] = true;
      }
    }
  }
  if (!cached) return {};
  const auto last = std::ranges::find(held.rbegin(), held.rend(), true);
  if (last == held.rend()) return {};
  const std::size_t through = static_cast<std::size_t>(held.rend() - last);
  std::vector<std::uint64_t> out;
  for (std::size_t i = 0; i < through; ++i)
    if (!held[i]) out.push_back(i);
  return out;
}

// `text`'s numbers written after `prefix` in [from, to) each made `moved(n)`; where `to` ends.
template <typename Move>
std::size_t move_numbers(std::string& text, std::size_t from, std::size_t to,
                         std::string_view prefix, Move moved) {
  for (std::size_t at = text.find(prefix, from); at != std::string::npos && at < to;
       at = text.find(prefix, at + 1)) {
    const auto n = number_after(text, at, prefix);
    if (!n) continue;
    const std::size_t digits = at + prefix.size();
    const std::string written = std::to_string(moved(n->first));
    text.replace(digits, n->second - digits, written);
    to = to + written.size() - (n->second - digits);
  }
  return to;
}

// The count of cells along the series' lines that hold the table's first `rows` categories: the
// unplotted cells among them counted.
std::uint64_t line_count(const WorkbookPlace& place, std::uint64_t rows) {
  return rows == 0 ? 0 : plotted_position(place, rows - 1) + 1;
}

// The program's part (one point a category, `idx` from 0) with each plotted series' points at
// their categories' cells: every `idx` of its caches, points and labels past the unplotted
// positions, each cache's count its line's.
std::string with_unplotted_positions(std::string part, const WorkbookPlace& place) {
  const auto position = [&](std::uint64_t i) { return plotted_position(place, i); };
  const auto count = [&](std::uint64_t n) { return line_count(place, n); };
  for (std::size_t at = part.find("<c:ser>"); at != std::string::npos;
       at = part.find("<c:ser>", at + 1)) {
    std::size_t end = part.find("</c:ser>", at);
    if (end == std::string::npos) break;
    for (std::string_view element : {"<c:cat>", "<c:val>"}) {
      const std::size_t open = part.find(element, at);
      if (open == std::string::npos || open > end) continue;
      const std::string close = fmt::format("</{}", element.substr(1));
      const std::size_t shut = part.find(close, open);
      if (shut == std::string::npos || shut > end) continue;
      std::size_t to = move_numbers(part, open, shut, pt_prefix, position);
      to = move_numbers(part, open, to, count_prefix, count);
      end += to - shut;
    }
    for (std::string_view point : {"<c:dPt><c:idx val=\"", "<c:dLbl><c:idx val=\""})
      end = move_numbers(part, at, end, point, position);
  }
  return part;
}

}  // namespace

std::uint64_t plotted_position(const WorkbookPlace& place, std::uint64_t index) {
  std::uint64_t position = index;
  for (std::uint64_t skipped : place.unplotted) {
    if (skipped > position) break;
    ++position;
  }
  return position;
}

std::string formula_sheet_name(std::string_view sheet) {
  bool bare = !sheet.empty() && !digit(sheet.front()) && sheet.front() != '.';
  for (char c : sheet)
    bare = bare && (letter(c) || digit(c) || c == '_' || c == '.');
  // A name that reads as a cell ("A1", "XFD10") or as R1C1 ("R", "C", "R2C3") needs its quotes.
  if (bare && parse_gate_reference(sheet)) bare = false;
  if (bare) {
    const char first = static_cast<char>(std::toupper(static_cast<unsigned char>(sheet.front())));
    if ((first == 'R' || first == 'C') &&
        sheet.substr(1).find_first_not_of("0123456789RCrc") == std::string_view::npos)
      bare = false;
    if (same_sheet_text(sheet, "TRUE") || same_sheet_text(sheet, "FALSE")) bare = false;
  }
  if (bare) return std::string(sheet);
  std::string out = "'";
  for (char c : sheet) {
    out += c;
    if (c == '\'') out += '\'';
  }
  out += '\'';
  return out;
}

std::string shifted_formula(std::string_view formula, std::uint64_t rows, std::uint64_t columns,
                            std::string_view sheet) {
  std::string out;
  out.reserve(formula.size() + 8);
  const std::string sheet_text = sheet.empty() ? std::string() : formula_sheet_name(sheet);
  walk_formula(
      formula,
      [&](std::string_view written) { out += sheet.empty() ? std::string(written) : sheet_text; },
      [&](const GateReference& r) {
        out += fmt::format("{}{}{}{}", r.column_absolute ? "$" : "",
                           column_letters(std::min(r.column + columns, max_grid_columns)),
                           r.row_absolute ? "$" : "", std::min(r.row + rows, max_grid_rows));
      },
      [&](std::string_view text) { out += text; });
  return out;
}

namespace {

// The workbook cell of the table's cell at `row`, `column`, the row counted along the series'
// lines (the unplotted positions among them): `table_spot` without their skip.
std::optional<SheetSpot> position_spot(const WorkbookPlace& place, std::uint64_t row,
                                       std::uint64_t column) {
  if (!own_series_cells(place)) {
    if (row + place.row >= max_grid_rows || column + place.column >= max_grid_columns)
      return std::nullopt;
    return SheetSpot{row + place.row, column + place.column};
  }
  if (row == 0 && column == 0) return std::nullopt;
  const SeriesPlace& first = place.series.front();
  if (column == 0) {
    // Across the values' line: the categories run as the values do. A union or a name doesn't
    // grow.
    if (first.categories_fixed && row - 1 >= first.categories.size()) return std::nullopt;
    return spot_along_line(first.categories, row - 1, values_step(first));
  }
  const std::uint64_t k = column - 1;
  if (k < place.series.size()) {
    const SeriesPlace& series = place.series[k];
    if (row == 0) return series.name;
    if (series.values_fixed && row - 1 >= series.values.size()) return std::nullopt;
    return spot_along_line(series.values, row - 1, values_step(series));
  }
  // A series added: beside the last, one line further across its values.
  const SeriesPlace& last = place.series.back();
  if (last.values_fixed) return std::nullopt;
  const SheetSpot step = values_step(last);
  const SheetSpot across{step.column, step.row};
  const std::uint64_t further = k - place.series.size() + 1;
  std::optional<SheetSpot> spot;
  if (row == 0) {
    if (!last.name) return std::nullopt;
    spot = last.name;
  } else {
    spot = spot_along_line(last.values, row - 1, step);
  }
  if (!spot) return std::nullopt;
  const SheetSpot moved{spot->row + across.row * further, spot->column + across.column * further};
  if (moved.row >= max_grid_rows || moved.column >= max_grid_columns) return std::nullopt;
  return moved;
}

// A formula of the program's part (its cells on "Sheet1" from A1) naming the series' own cells:
// the part's own formula where it names the same cells (a name stays a name, a union a union),
// else one naming them; none where a cell has no cell of its own.
std::optional<std::string> own_cells_formula(std::string_view formula, const WorkbookPlace& place) {
  const std::optional<FormulaSpots> program = formula_spots(formula);
  if (!program) return std::nullopt;
  std::vector<SheetSpot> spots;
  // A line of the table's categories (one column, from its first category down) names its cells
  // with the unplotted ones among them.
  const std::vector<SheetSpot>& cells = program->spots;
  bool line = !place.unplotted.empty();
  for (std::size_t i = 0; i < cells.size() && line; ++i)
    line = cells[i].column == cells.front().column && cells[i].row == i + 1;
  if (line) {
    const std::uint64_t through = line_count(place, cells.size());
    for (std::uint64_t p = 0; p < through; ++p) {
      const std::optional<SheetSpot> spot = position_spot(place, p + 1, cells.front().column);
      if (!spot) return std::nullopt;
      spots.push_back(*spot);
    }
  } else {
    for (const SheetSpot& cell : cells) {
      const std::optional<SheetSpot> spot = table_spot(place, cell.row, cell.column);
      if (!spot) return std::nullopt;
      spots.push_back(*spot);
    }
  }
  for (const SeriesPlace& series : place.series) {
    if (series.name && spots.size() == 1 && spots.front() == *series.name)
      return series.name_formula;
    if (spots == series.values) return series.values_formula;
    if (!series.categories.empty() && spots == series.categories) return series.categories_formula;
  }
  return spots_formula(place.sheet, spots);
}

}  // namespace

std::string placed_formula(std::string_view formula, const WorkbookPlace& place) {
  if (own_series_cells(place))
    if (std::optional<std::string> own = own_cells_formula(formula, place)) return *own;
  const bool same_sheet = place.sheet.empty() || place.sheet == program_sheet;
  return shifted_formula(formula, place.row, place.column,
                         same_sheet ? std::string_view() : std::string_view(place.sheet));
}

namespace {

// The part with each plotted series' formulas the part's own (`place.own_formulas`): a name
// whose definition computes its cells stays that name.
std::string with_own_formulas(std::string part, const WorkbookPlace& place) {
  std::size_t k = 0;
  for (std::size_t at = part.find("<c:ser>");
       at != std::string::npos && k < place.own_formulas.size();
       at = part.find("<c:ser>", at + 1), ++k) {
    std::size_t end = part.find("</c:ser>", at);
    if (end == std::string::npos) break;
    const char* const holders[] = {"<c:tx>", "<c:cat>", "<c:val>"};
    for (std::size_t h = 0; h < 3; ++h) {
      const std::string& own = place.own_formulas[k][h];
      const std::size_t open = part.find(holders[h], at);
      if (own.empty() || open == std::string::npos || open > end) continue;
      const std::size_t f = part.find("<c:f>", open);
      const std::size_t f_end = part.find("</c:f>", f);
      if (f == std::string::npos || f_end == std::string::npos || f_end > end) continue;
      const std::string written = xml::escape(own);
      part.replace(f + 5, f_end - f - 5, written);
      end = end + written.size() - (f_end - f - 5);
    }
  }
  return part;
}

}  // namespace

std::string placed_part(std::string part, const WorkbookPlace& place) {
  if (!place.own_formulas.empty()) return with_own_formulas(std::move(part), place);
  const bool same_sheet = place.sheet.empty() || place.sheet == program_sheet;
  if (same_sheet && place.row == 0 && place.column == 0 && !own_series_cells(place)) return part;
  for (std::string_view open : {std::string_view("<c:f>"), std::string_view("<c15:f>")}) {
    const std::string close = fmt::format("</{}", open.substr(1));
    for (std::size_t at = part.find(open); at != std::string::npos; at = part.find(open, at)) {
      const std::size_t from = at + open.size();
      const std::size_t end = part.find(close, from);
      if (end == std::string::npos) break;
      const std::string moved = xml::escape(
          placed_formula(xml::unescape(std::string_view(part).substr(from, end - from)), place));
      part.replace(from, end - from, moved);
      at = from + moved.size();
    }
  }
  if (own_series_cells(place) && !place.unplotted.empty())
    part = with_unplotted_positions(std::move(part), place);
  return part;
}

std::optional<std::string> formula_not_followed(std::string_view part, const WorkbookPlace& place) {
  if (!place.own_formulas.empty() || !own_series_cells(place)) return std::nullopt;
  constexpr std::string_view open = "<c:f>";
  constexpr std::string_view close = "</c:f>";
  std::size_t k = 0;
  for (std::size_t ser = part.find("<c:ser>"); ser != std::string_view::npos;
       ser = part.find("<c:ser>", ser + 1), ++k) {
    const std::size_t end = part.find("</c:ser>", ser);
    if (end == std::string_view::npos) break;
    for (std::size_t at = part.find(open, ser); at != std::string_view::npos && at < end;
         at = part.find(open, at + 1)) {
      const std::size_t from = at + open.size();
      const std::size_t to = part.find(close, from);
      if (to == std::string_view::npos || to > end) break;
      const std::string formula = xml::unescape(part.substr(from, to - from));
      if (!formula_spots(formula) || own_cells_formula(formula, place)) continue;
      // The series' own formula that can't follow: a name or union of the series it stands for,
      // else of the last series (a series more beside it).
      const SeriesPlace& series = k < place.series.size() ? place.series[k] : place.series.back();
      if (series.values_fixed) return series.values_formula;
      if (series.categories_fixed) return series.categories_formula;
      return formula;
    }
  }
  return std::nullopt;
}

std::optional<FormulaSpots> formula_spots(std::string_view formula, std::string_view workbook) {
  FormulaSpots out;
  bool first = true;
  for (std::string_view piece : union_pieces(formula)) {
    std::optional<FormulaSpots> spots = piece_spots(piece);
    if (!spots && !workbook.empty()) {
      // A name of the workbook's (`Name`, `[0]!Name`, `Sheet1!Name`): the cells it stands for (a
      // name naming a name is none).
      const std::size_t bang = piece.rfind('!');
      const std::string_view wanted =
          bang == std::string_view::npos ? piece : piece.substr(bang + 1);
      for (const auto& [name, target] : workbook_defined_names(workbook)) {
        if (!same_sheet_text(name, wanted)) continue;
        spots = formula_spots(target);
        break;
      }
    }
    if (!spots) return std::nullopt;
    if (first) {
      out.sheet = spots->sheet;
      first = false;
    } else if (!same_sheet_text(out.sheet, spots->sheet)) {
      return std::nullopt;
    }
    out.spots.insert(out.spots.end(), spots->spots.begin(), spots->spots.end());
  }
  if (out.spots.empty()) return std::nullopt;
  return out;
}

std::string spots_formula(std::string_view sheet, const std::vector<SheetSpot>& spots) {
  const std::string prefix = sheet.empty() ? std::string() : formula_sheet_name(sheet) + "!";
  const auto cell = [](SheetSpot s) {
    return fmt::format("${}${}", column_letters(s.column + 1), s.row + 1);
  };
  std::vector<std::string> runs;
  for (std::size_t i = 0; i < spots.size();) {
    std::size_t j = i + 1;
    const std::optional<SheetSpot> step =
        j < spots.size() ? unit_step(spots[i], spots[j]) : std::nullopt;
    if (step)
      while (j < spots.size() && unit_step(spots[j - 1], spots[j]) == step)
        ++j;
    runs.push_back(j - i == 1 ? prefix + cell(spots[i])
                              : fmt::format("{}{}:{}", prefix, cell(spots[i]), cell(spots[j - 1])));
    i = j;
  }
  if (runs.size() == 1) return runs.front();
  return fmt::format("({})", fmt::join(runs, ","));
}

std::optional<SheetSpot> table_spot(const WorkbookPlace& place, std::uint64_t row,
                                    std::uint64_t column) {
  if (own_series_cells(place) && row > 0) row = plotted_position(place, row - 1) + 1;
  return position_spot(place, row, column);
}

std::string computed_name_text(std::string_view name) {
  return own_layout_text(fmt::format(
      "a series' formula reads through the workbook's name {}, whose definition computes its "
      "cells, which this change can't follow",
      name));
}

std::string own_layout_text(std::string_view why) {
  return fmt::format(
      "the chart's series stand in its workbook as its own formulas name them ({}), where this "
      "change can't be written: edit the chart's data in the presentation program, then try "
      "again; the chart was left as it was",
      why);
}

std::vector<std::string> category_level_labels(
    const std::vector<std::vector<std::string>>& levels) {
  std::size_t count = 0;
  for (const auto& level : levels)
    count = std::max(count, level.size());
  std::vector<std::string> out(count);
  for (std::size_t l = 0; l < levels.size(); ++l) {
    const bool outer = l + 1 < levels.size();
    std::string above;
    for (std::size_t i = 0; i < count; ++i) {
      std::string text = i < levels[l].size() ? levels[l][i] : std::string();
      if (outer && text.empty()) text = above;
      above = text;
      if (text.empty()) continue;
      out[i] += out[i].empty() ? text : " " + text;
    }
  }
  return out;
}

std::string category_levels_text(std::string_view formula) {
  return fmt::format(
      "the chart's categories stand in levels in its workbook ({}), which this change can't "
      "keep: add, rename or order the categories, or swap rows and columns, in the presentation "
      "program; the chart was left as it was",
      formula);
}

std::optional<std::string> name_lost_by_swap(const WorkbookPlace& place,
                                             const WorkbookPlace& swapped) {
  const auto name_of = [](std::string_view formula) -> std::optional<std::string> {
    // A piece that is no cell and no range of cells (a rectangle is none of the workbook's
    // names).
    for (std::string_view piece : union_pieces(formula)) {
      const std::size_t bang = piece.rfind('!');
      const std::string_view cells =
          bang == std::string_view::npos ? piece : piece.substr(bang + 1);
      if (cells.find(':') == std::string_view::npos && !parse_gate_reference(cells))
        return std::string(piece);
    }
    return std::nullopt;
  };
  const auto kept = [&](const std::string& formula) {
    return std::ranges::any_of(swapped.series, [&](const SeriesPlace& s) {
      return s.name_formula == formula || s.categories_formula == formula ||
             s.values_formula == formula;
    });
  };
  for (const SeriesPlace& series : place.series)
    for (const std::string* formula :
         {&series.name_formula, &series.categories_formula, &series.values_formula})
      if (auto name = name_of(*formula); name && !formula->empty() && !kept(*formula)) return name;
  return std::nullopt;
}

WorkbookPlace part_workbook_place(std::string_view chart_xml, std::string_view workbook) {
  WorkbookPlace place{part_sheet_name(chart_xml), 0, 0};
  // A part naming no sheet (its series literals) reads the workbook's first: the formulas the
  // change writes name it.
  if (place.sheet.empty() && !workbook.empty()) place.sheet = workbook_first_sheet(workbook);
  std::optional<GateReference> categories;
  if (auto f = first_series_formula(chart_xml, "c:cat")) categories = first_gate_reference(*f);
  // A scatter's x values stand one column right of its names, as a series' values stand right
  // of the categories.
  std::optional<GateReference> values;
  if (auto f = first_series_formula(chart_xml, "c:val")) values = first_gate_reference(*f);
  if (auto f = first_series_formula(chart_xml, "c:xVal")) values = first_gate_reference(*f);
  // The program's helper blocks: the first value cell computes from the table's own, a series
  // block `IF(ISNUMBER(B2),…)` of series 0's cell (in column B), a scatter's `IF(AND(…),$B2,NA())`
  // of the point's x (in column B).
  const std::optional<GateReference>& helper = values;
  if (helper && helper->row >= 2 && !workbook.empty()) {
    auto filled = read_filled_cells(workbook, place.sheet, helper->row, helper->column);
    if (filled) {
      for (const FilledCell& cell : *filled) {
        if (cell.row + 1 != helper->row || cell.column + 1 != helper->column) continue;
        std::optional<GateReference> read;
        if (cell.formula.starts_with("IF(ISNUMBER(")) {
          read = first_gate_reference(cell.formula);
        } else if (cell.formula.starts_with("IF(AND(")) {
          walk_formula(
              cell.formula, [](std::string_view) {}, [&](const GateReference& r) { read = r; },
              [](std::string_view) {});
        }
        if (read && read->column >= 2) {
          place.column = read->column - 2;
          place.row = helper->row - 2;
          return place;
        }
        break;
      }
    }
  }
  if (categories && categories->row >= 2) {
    place.column = categories->column - 1;
    place.row = categories->row - 2;
  } else if (values && values->row >= 2 && values->column >= 2) {
    place.column = values->column - 2;
    place.row = values->row - 2;
  }
  // Series standing otherwise than the program's layout from that corner keep their own cells
  // (a scatter's points are read apart).
  if (chart_xml.find("<c:scatterChart>") != std::string_view::npos ||
      chart_xml.find("<c:bubbleChart>") != std::string_view::npos)
    return place;
  std::string sheet;
  std::optional<std::vector<SeriesPlace>> series = part_series_places(chart_xml, workbook, sheet);
  if (!series) {
    if (auto computed = computed_names(chart_xml, workbook)) {
      place.computed_name = std::move(computed->first);
      place.own_formulas = std::move(computed->second);
    }
    return place;
  }
  if (!sheet.empty()) place.sheet = sheet;
  // Cells the chart does not plot among the series' own: the table's categories are the others.
  const std::size_t count = series->front().values.size();
  std::vector<std::uint64_t> unplotted;
  if (std::ranges::all_of(*series, [&](const SeriesPlace& s) {
        return s.values.size() == count && s.category_levels.empty() &&
               (s.categories.empty() || s.categories.size() == count);
      }))
    unplotted = unplotted_positions(chart_xml, count);
  // As the program lays its table out, written as ranges: its own layout from the corner.
  const bool ranges = std::ranges::all_of(
      *series, [](const SeriesPlace& s) { return !s.values_fixed && !s.categories_fixed; });
  if (unplotted.empty() && ranges && program_layout(*series, place)) return place;
  const SeriesPlace& first = series->front();
  const std::optional<SheetSpot> corner = first.categories.empty()
                                              ? std::optional<SheetSpot>()
                                              : std::optional<SheetSpot>(first.categories.front());
  if (corner) {
    place.row = corner->row;
    place.column = corner->column;
  }
  place.series = std::move(*series);
  place.unplotted = std::move(unplotted);
  return place;
}

namespace {

// Why a workbook part can't be edited though it is named as one, or none: protected with a
// password, it is a compound file (its contents encrypted inside it), no ZIP package.
std::optional<std::string> protected_workbook(const CopiedPart& workbook) {
  constexpr std::string_view compound_file = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  if (!std::string_view(workbook.bytes).starts_with(compound_file)) return std::nullopt;
  const std::size_t slash = workbook.target.rfind('/');
  return fmt::format(
      "the chart's workbook ({}) is protected with a password, which can't be opened here: edit "
      "the chart's data in the presentation program, or remove the workbook's password, then try "
      "again; the chart was left as it was",
      workbook.target.substr(slash == std::string::npos ? 0 : slash + 1));
}

}  // namespace

std::optional<std::string> uneditable_workbook(const CopiedChart& copied) {
  const std::string_view part = copied.chart_xml;
  const std::size_t data = part.find("<c:externalData ");
  if (data == std::string_view::npos) return std::nullopt;
  const std::size_t data_end = part.find('>', data);
  const std::string_view tag = part.substr(
      data, data_end == std::string_view::npos ? std::string_view::npos : data_end - data);
  const std::size_t id_at = tag.find("r:id=\"");
  const std::string id =
      id_at == std::string_view::npos
          ? std::string()
          : std::string(tag.substr(id_at + 6, tag.find('"', id_at + 6) - (id_at + 6)));
  // The relationship the data names, in the chart part's relationships.
  std::string_view relationship;
  if (copied.chart_rels && !id.empty()) {
    const std::string_view rels = *copied.chart_rels;
    const std::string key = fmt::format("Id=\"{}\"", id);
    for (std::size_t at = rels.find("<Relationship "); at != std::string_view::npos;
         at = rels.find("<Relationship ", at + 1)) {
      const std::size_t end = rels.find('>', at);
      const std::string_view one =
          rels.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
      if (one.find(key) != std::string_view::npos) {
        relationship = one;
        break;
      }
    }
  }
  const auto attribute = [&](std::string_view name) {
    const std::string key = fmt::format(" {}=\"", name);
    const std::size_t at = relationship.find(key);
    if (at == std::string_view::npos) return std::string();
    const std::size_t from = at + key.size();
    return xml::unescape(relationship.substr(from, relationship.find('"', from) - from));
  };
  const std::string target = attribute("Target");
  if (attribute("TargetMode") == "External")
    return fmt::format(
        "the chart's data is linked to a workbook outside the presentation ({}), which can't be "
        "edited here: edit the data in that workbook, or in the presentation program, then try "
        "again; the chart was left as it was",
        target);
  for (const CopiedPart& embedded : copied.parts) {
    if (relationship.empty() ||
        !target.ends_with(embedded.target.substr(
            embedded.target.rfind('/') == std::string::npos ? 0 : embedded.target.rfind('/') + 1)))
      continue;
    if (embedded.rel_type == package_text::package_rel_type) return protected_workbook(embedded);
    const std::size_t slash = embedded.target.rfind('/');
    return fmt::format(
        "the chart's workbook is an Excel 97-2003 workbook or another embedding ({}), which "
        "can't be edited here: edit the chart's data in the presentation program, then try "
        "again; the chart was left as it was",
        embedded.target.substr(slash == std::string::npos ? 0 : slash + 1));
  }
  // A workbook part of its own, though not named by the data's relationship.
  for (const CopiedPart& embedded : copied.parts)
    if (embedded.rel_type == package_text::package_rel_type) return protected_workbook(embedded);
  return std::string(
      "the chart's data names a workbook its package doesn't hold, which can't be edited here: "
      "edit the chart's data in the presentation program, then try again; the chart was left as "
      "it was");
}

std::string unedited_workbook_text(std::string_view reason) {
  return fmt::format("the chart's workbook can't be edited here ({}): the chart was left as it was",
                     reason);
}

namespace {

// A swapped series' formula for its cells: the part's own where a formula of it names the very
// cells (a name stays a name), else one naming them.
std::string swapped_formula(const WorkbookPlace& place, const std::vector<SheetSpot>& spots) {
  for (const SeriesPlace& s : place.series) {
    if (s.name && spots.size() == 1 && spots.front() == *s.name) return s.name_formula;
    if (spots == s.values) return s.values_formula;
    if (s.category_levels.empty() && !s.categories.empty() && spots == s.categories)
      return s.categories_formula;
  }
  return spots_formula(place.sheet, spots);
}

}  // namespace

std::optional<WorkbookPlace> swapped_place(const WorkbookPlace& place, std::size_t series,
                                           std::size_t categories,
                                           const std::vector<std::uint64_t>& order) {
  if (!place.unplotted.empty()) return std::nullopt;
  WorkbookPlace out{place.sheet, place.row, place.column, {}};
  std::vector<SheetSpot> names;
  for (std::size_t k = 0; k < series; ++k) {
    const std::optional<SheetSpot> name = table_spot(place, 0, k + 1);
    if (!name) return std::nullopt;
    names.push_back(*name);
  }
  for (std::size_t d = 0; d < categories; ++d) {
    const std::uint64_t i = d < order.size() ? order[d] : d;
    SeriesPlace one;
    one.name = table_spot(place, i + 1, 0);
    if (!one.name) return std::nullopt;
    one.categories = names;
    for (std::size_t k = 0; k < series; ++k) {
      const std::optional<SheetSpot> value = table_spot(place, i + 1, k + 1);
      if (!value) return std::nullopt;
      one.values.push_back(*value);
    }
    one.name_formula = swapped_formula(place, {*one.name});
    one.categories_formula = swapped_formula(place, one.categories);
    one.values_formula = swapped_formula(place, one.values);
    one.categories_fixed = !plain_range(one.categories_formula);
    one.values_fixed = !plain_range(one.values_formula);
    out.series.push_back(std::move(one));
  }
  if (out.series.empty()) return std::nullopt;
  return out;
}

std::string missing_sheet_text(std::string_view sheet) {
  return fmt::format(
      "the chart's cells are on sheet \"{}\", which its workbook no longer has: give the sheet "
      "its name again in the workbook, then try again; the chart was left as it was",
      sheet);
}

std::string cells_in_the_way_text(std::string_view range, std::string_view sheet) {
  return fmt::format(
      "this change writes the chart's cells over cells of your own in its workbook ({} on sheet "
      "\"{}\"): move or clear them in the workbook, then try again; the chart was left as it "
      "was",
      range, sheet.empty() ? program_sheet : sheet);
}

std::string array_in_the_way_text(std::string_view range, std::string_view sheet) {
  return fmt::format(
      "this change writes into an array formula of the chart's workbook ({} on sheet \"{}\"), "
      "whose cells change only together: change the array formula in the workbook, then try "
      "again; the chart was left as it was",
      range, sheet.empty() ? program_sheet : sheet);
}

std::string table_object_text(std::string_view name, std::string_view range,
                              std::string_view sheet) {
  return fmt::format(
      "this change writes the chart's cells beside the workbook's table \"{}\" ({} on sheet "
      "\"{}\"), which wouldn't grow with them: widen the table in the workbook, then try again; "
      "the chart was left as it was",
      name, range, sheet.empty() ? program_sheet : sheet);
}

std::string merged_in_the_way_text(std::string_view range, std::string_view sheet) {
  return fmt::format(
      "this change writes the chart's cells into cells merged in its workbook ({} on sheet "
      "\"{}\"), where they would be hidden: unmerge them in the workbook, then try again; the "
      "chart was left as it was",
      range, sheet.empty() ? program_sheet : sheet);
}

namespace {

// The waterfall of `series` step series whose part names the read's plotted series and whose
// workbook holds exactly the program's cells for it, read from those cells; none otherwise.
std::optional<ChartData> waterfall_of_layout(const ChartData& read, const WorkbookPlace& place,
                                             std::string_view workbook, std::size_t series) {
  const std::size_t c = std::max<std::size_t>(series, 1);
  const std::size_t h = waterfall_stack_count(series);
  const std::size_t s = h + 3;
  const std::size_t width = 2 * c + s + 5;
  const std::size_t level_col = c + s;
  if (read.series.size() < h) return std::nullopt;
  auto grid = read_workbook_grid(workbook, place.column + width, std::nullopt, place.sheet);
  if (!grid) return std::nullopt;
  auto filled = read_filled_cells(workbook, place.sheet, grid->size(), place.column + width);
  if (!filled) return std::nullopt;
  std::map<std::pair<std::size_t, std::size_t>, const FilledCell*> by_cell;
  for (const FilledCell& cell : *filled)
    if (cell.row >= place.row && cell.column >= place.column)
      by_cell[{cell.row - place.row, cell.column - place.column}] = &cell;
  auto held = [&](std::size_t r, std::size_t col) -> const FilledCell* {
    const auto found = by_cell.find({r, col});
    return found == by_cell.end() ? nullptr : found->second;
  };
  auto value = [&](std::size_t r, std::size_t col) -> const CellValue* {
    const std::size_t row = r + place.row;
    const std::size_t column = col + place.column;
    if (row >= grid->size() || column >= (*grid)[row].size()) return nullptr;
    return &(*grid)[row][column];
  };
  // Every row of the program's block computes its level.
  std::size_t m = 0;
  while (held(m + 1, level_col) != nullptr)
    ++m;
  if (m == 0) return std::nullopt;

  ChartData data;
  data.kind = ChartKind::waterfall;
  for (std::size_t i = 0; i < m; ++i) {
    const CellValue* category = value(i + 1, 0);
    if (category != nullptr && std::holds_alternative<std::string>(*category))
      data.categories.push_back(std::get<std::string>(*category));
    else if (category != nullptr && std::holds_alternative<double>(*category))
      data.categories.push_back(number_cell_text(std::get<double>(*category)));
    else
      data.categories.emplace_back();
  }
  for (std::size_t k = 0; k < series; ++k) {
    const std::size_t column = s - 1 + k;
    const CellValue* name = value(0, column);
    if (name == nullptr || !std::holds_alternative<std::string>(*name)) return std::nullopt;
    ChartSeries step{std::get<std::string>(*name), {}};
    for (std::size_t i = 0; i < m; ++i) {
      const FilledCell* cell = held(i + 1, column);
      const CellValue* number = value(i + 1, column);
      if (cell != nullptr && !cell->formula.empty()) data.totals.push_back({i, k});
      if (number != nullptr && std::holds_alternative<double>(*number))
        step.values.emplace_back(std::get<double>(*number));
      else
        step.values.emplace_back();
    }
    data.series.push_back(std::move(step));
  }
  std::ranges::sort(data.totals, [](const TotalPair& a, const TotalPair& b) {
    return std::pair{a.category, a.series} < std::pair{b.category, b.series};
  });

  // The part's plotted series are named as the program names this waterfall's.
  const std::vector<std::string> names = waterfall_series_names(data.series, series);
  for (std::size_t j = 0; j < h; ++j)
    if (j >= names.size() || read.series[j].name != names[j]) return std::nullopt;
  // The block holds exactly the program's cells: each one it writes, and no other.
  const SheetCells expected = waterfall_sheet_cells(data);
  if (expected.rows.size() != m + 1) return std::nullopt;
  for (std::size_t r = 0; r <= m; ++r) {
    for (std::size_t col = 0; col < width; ++col) {
      const SheetCell& written =
          col < expected.rows[r].size() ? expected.rows[r][col] : SheetCell{};
      const FilledCell* cell = held(r, col);
      if (std::holds_alternative<std::monostate>(written)) {
        if (cell != nullptr) return std::nullopt;
        continue;
      }
      if (cell == nullptr) {
        // An empty category's text may stand as no cell at all.
        const auto* text = std::get_if<SheetText>(&written);
        if (text != nullptr && text->text.empty()) continue;
        return std::nullopt;
      }
      SheetCell moved = written;
      if (const auto* n = std::get_if<NumberFormula>(&written))
        moved = NumberFormula{shifted_formula(n->formula, place.row, place.column), n->cached};
      if (!holds_what_is_written(*cell, value(r, col), moved)) return std::nullopt;
    }
  }
  return data;
}

}  // namespace

std::optional<ChartData> adopted_waterfall(const ChartData& read, std::string_view chart_xml,
                                           std::string_view workbook) {
  if (read.kind != ChartKind::stacked || workbook.empty() || read.series.size() < 8 ||
      read.series[0].name != "Base" || read.series[1].name != "Base below zero")
    return std::nullopt;
  const WorkbookPlace place = part_workbook_place(chart_xml, workbook);
  // One step series (plotted as increases, decreases and totals), or as many as the pairs of
  // plotted series named "X" and "X below zero" (two or more); only one of them is the layout.
  std::size_t pairs = 0;
  for (std::size_t j = 2;
       j + 1 < read.series.size() && read.series[j + 1].name == read.series[j].name + " below zero";
       j += 2)
    ++pairs;
  if (auto data = waterfall_of_layout(read, place, workbook, 1)) return data;
  if (pairs >= 2) return waterfall_of_layout(read, place, workbook, pairs);
  return std::nullopt;
}

namespace {

// The refusal of a change whose cells (where `after` differs from `before`, on the sheet) fall
// inside an array formula of the sheet's, or none.
std::optional<WorkbookRefusal> written_into_an_array(
    std::string_view workbook, const std::vector<std::vector<SheetCell>>& before,
    const std::vector<std::vector<SheetCell>>& after, std::string_view sheet) {
  if (writes_no_cell(before, after)) return std::nullopt;
  auto arrays = read_array_formula_ranges(workbook, sheet);
  if (!arrays || arrays->empty()) return std::nullopt;
  static const SheetCell empty{};
  const std::size_t rows = std::max(before.size(), after.size());
  for (std::size_t r = 0; r < rows; ++r) {
    const std::size_t columns =
        std::max(r < before.size() ? before[r].size() : 0, r < after.size() ? after[r].size() : 0);
    for (std::size_t c = 0; c < columns; ++c) {
      const SheetCell& was = r < before.size() && c < before[r].size() ? before[r][c] : empty;
      const SheetCell& now = r < after.size() && c < after[r].size() ? after[r][c] : empty;
      if (was == now) continue;
      for (const MergedRange& a : *arrays) {
        if (r < a.first_row || r > a.last_row || c < a.first_column || c > a.last_column) continue;
        return WorkbookRefusal{
            true, array_in_the_way_text(
                      fmt::format("{}{}:{}{}", column_letters(a.first_column + 1), a.first_row + 1,
                                  column_letters(a.last_column + 1), a.last_row + 1),
                      sheet)};
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::string, WorkbookRefusal> write_chart_workbook(const WorkbookWrite& write) {
  static const std::vector<std::vector<SheetCell>> none;
  const auto& before = write.before != nullptr ? *write.before : none;
  const auto& after = write.after != nullptr ? *write.after : none;
  if (write.workbook.empty()) {
    // A chart without a workbook of its own: a new one, the program's table at A1.
    auto written = write_workbook(after);
    if (!written) return std::unexpected(WorkbookRefusal{false, std::move(written.error())});
    return std::move(*written);
  }
  static const SheetCell empty{};
  const WorkbookPlace& place = write.place;
  // A sheet the part names and the workbook lacks: no other sheet takes the chart's cells.
  if (!place.sheet.empty() && !workbook_has_sheet(write.workbook, place.sheet) &&
      !writes_no_cell(before, after))
    return std::unexpected(WorkbookRefusal{true, missing_sheet_text(place.sheet)});
  // A series reading through a name whose definition computes its cells: no cell is written.
  if (!place.computed_name.empty() && !writes_no_cell(before, after))
    return std::unexpected(WorkbookRefusal{true, computed_name_text(place.computed_name)});
  // The cells this change fills where the chart's cells before it held none, outside the cells
  // the user's own edit asked for: each must be empty in the workbook, or hold what is written.
  std::vector<std::pair<std::size_t, std::size_t>> filled;
  std::size_t last_row = 0;
  std::size_t last_column = 0;
  for (std::size_t r = 0; r < after.size(); ++r) {
    for (std::size_t c = 0; c < after[r].size(); ++c) {
      if (std::holds_alternative<std::monostate>(after[r][c])) continue;
      if (r < write.asked_rows && c < write.asked_columns) continue;
      const SheetCell& was = r < before.size() && c < before[r].size() ? before[r][c] : empty;
      if (!std::holds_alternative<std::monostate>(was)) continue;
      filled.emplace_back(r, c);
      last_row = std::max(last_row, r + 1);
      last_column = std::max(last_column, c + 1);
    }
  }
  // Categories in levels: a category's cell written (one added, renamed or reordered) can't keep
  // them.
  if (own_series_cells(place) && !place.series.front().category_levels.empty()) {
    for (std::size_t r = 1; r < std::max(before.size(), after.size()); ++r) {
      const SheetCell& was = r < before.size() && !before[r].empty() ? before[r][0] : empty;
      const SheetCell& now = r < after.size() && !after[r].empty() ? after[r][0] : empty;
      if (!(was == now))
        return std::unexpected(
            WorkbookRefusal{true, category_levels_text(place.series.front().categories_formula)});
    }
  }
  // Where the series keep their own cells, each cell the change writes must have one.
  auto placed_before = placed_rows(before, place, &after);
  auto placed_after = placed_rows(after, place, &before);
  if (!placed_before || !placed_after) {
    const auto [r, c] = !placed_after ? placed_after.error() : placed_before.error();
    const char* why = r == 0 && c == 0 ? "the table's corner"
                      : c == 0         ? "the categories are no line of cells to add one to"
                      : r == 0         ? "a series takes its name from no cell"
                                       : "a series' values are no line of cells to add one to";
    return std::unexpected(WorkbookRefusal{true, own_layout_text(why)});
  }
  if (!filled.empty()) {
    std::uint64_t sheet_rows = last_row + place.row;
    std::uint64_t sheet_columns = last_column + place.column;
    if (own_series_cells(place)) {
      sheet_rows = placed_after->size();
      sheet_columns = 0;
      for (const auto& row : *placed_after)
        sheet_columns = std::max<std::uint64_t>(sheet_columns, row.size());
    }
    auto held = read_filled_cells(write.workbook, place.sheet, sheet_rows, sheet_columns);
    if (!held) return std::unexpected(WorkbookRefusal{false, std::move(held.error())});
    std::expected<CellGrid, std::string> grid =
        read_workbook_grid(write.workbook, std::min<std::uint64_t>(sheet_columns, max_grid_columns),
                           sheet_rows, place.sheet);
    auto merges = read_merged_ranges(write.workbook, place.sheet);
    if (!merges) return std::unexpected(WorkbookRefusal{false, std::move(merges.error())});
    const std::vector<TableObject> tables = read_table_objects(write.workbook, place.sheet);
    std::map<std::pair<std::size_t, std::size_t>, const FilledCell*> by_cell;
    for (const FilledCell& cell : *held)
      by_cell[{cell.row, cell.column}] = &cell;
    std::optional<
        std::pair<std::pair<std::size_t, std::size_t>, std::pair<std::size_t, std::size_t>>>
        box;
    for (const auto& [r, c] : filled) {
      const std::optional<SheetSpot> spot = table_spot(place, r, c);
      if (!spot) continue;  // refused below: the cell has no cell of its own
      const std::size_t row = static_cast<std::size_t>(spot->row);
      const std::size_t column = static_cast<std::size_t>(spot->column);
      // A cell hidden under a merge (any of its cells but the first) is never the chart's.
      for (const MergedRange& m : *merges) {
        if (row < m.first_row || row > m.last_row || column < m.first_column ||
            column > m.last_column || (row == m.first_row && column == m.first_column))
          continue;
        const std::string first =
            fmt::format("{}{}", column_letters(m.first_column + 1), m.first_row + 1);
        const std::string last =
            fmt::format("{}{}", column_letters(m.last_column + 1), m.last_row + 1);
        return std::unexpected(WorkbookRefusal{
            true, merged_in_the_way_text(first == last ? first : first + ":" + last, place.sheet)});
      }
      // A cell just below a table object's last row (a category added under it) stands outside
      // the table, which doesn't grow with it.
      for (const TableObject& t : tables) {
        const MergedRange& m = t.range;
        if (row == m.last_row + 1 && column >= m.first_column && column <= m.last_column)
          return std::unexpected(
              WorkbookRefusal{true, table_object_text(t.name, t.ref, place.sheet)});
      }
      const auto found = by_cell.find({row, column});
      if (found == by_cell.end()) continue;
      const CellValue* read = grid && row < grid->size() && column < (*grid)[row].size()
                                  ? &(*grid)[row][column]
                                  : nullptr;
      const SheetCell& written = after[r][c];
      SheetCell moved = written;
      if (const auto* n = std::get_if<NumberFormula>(&written))
        moved = NumberFormula{shifted_formula(n->formula, place.row, place.column), n->cached};
      else if (const auto* t = std::get_if<TextFormula>(&written))
        moved = TextFormula{shifted_formula(t->formula, place.row, place.column), t->cached};
      if (holds_what_is_written(*found->second, read, moved)) continue;
      if (!box) {
        box = std::pair{std::pair{row, column}, std::pair{row, column}};
      } else {
        box->first.first = std::min(box->first.first, row);
        box->first.second = std::min(box->first.second, column);
        box->second.first = std::max(box->second.first, row);
        box->second.second = std::max(box->second.second, column);
      }
    }
    if (box) {
      const std::string first =
          fmt::format("{}{}", column_letters(box->first.second + 1), box->first.first + 1);
      const std::string last =
          fmt::format("{}{}", column_letters(box->second.second + 1), box->second.first + 1);
      return std::unexpected(WorkbookRefusal{
          true, cells_in_the_way_text(first == last ? first : fmt::format("{}:{}", first, last),
                                      place.sheet)});
    }
  }
  if (auto refused =
          written_into_an_array(write.workbook, *placed_before, *placed_after, place.sheet))
    return std::unexpected(std::move(*refused));
  auto edited = edit_workbook_cells(write.workbook, *placed_before, *placed_after, place.sheet);
  if (!edited) return std::unexpected(WorkbookRefusal{false, std::move(edited.error())});
  return std::move(*edited);
}

}  // namespace chart
