/*
 * Splits pasted tab- and line-separated text into fields and edits a grid of cell texts.
 * for_each_pasted_field does the splitting for both the measuring pass, pasted_extent, and the
 * writing pass in paste_grid_text, so the size made ready and the cells written agree. Pasted and
 * typed texts go through grid_cell_text, which cleans them and cuts them to the cell limit.
 * Setting and clearing stay within the existing cells, while pasting a block may enlarge the grid.
 */
#include "chart/grid.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "chart/clean_text.h"

namespace chart {

namespace {

std::string grid_cell_text(std::string_view text) {
  // Cleaning comes before cutting, so the limit is measured on the text that is actually stored.
  std::string out = is_clean_text(text) ? std::string(text) : clean_text(text);
  fit_cell_text(out);
  return out;
}

}  // namespace

// Calls visit for each field in reading order, counting lines and fields from 0. The text handed
// over may point into a buffer that the next quoted field overwrites, so a visitor must copy what
// it wants to keep. Empty text still yields one empty field.
void for_each_pasted_field(
    std::string_view text,
    const std::function<void(std::size_t line, std::size_t field, std::string_view text)>& visit) {
  // One final line end closes the last line and does not open another: "a\n" is one line, whereas
  // "a\n\n" is two.
  if (text.ends_with("\r\n")) {
    text.remove_suffix(2);
  } else if (text.ends_with('\n')) {
    text.remove_suffix(1);
  }
  std::string unquoted;
  std::size_t line = 0;
  std::size_t field = 0;
  std::size_t i = 0;
  while (true) {
    std::string_view value;
    std::size_t next = std::string_view::npos;  // where the field's end mark stands
    bool quoted = false;
    if (i < text.size() && text[i] == '"') {
      // A quoted field: up to the quote that is not doubled, which must end the field.
      unquoted.clear();
      std::size_t j = i + 1;
      while (j < text.size()) {
        if (text[j] == '"') {
          // A doubled quote stands for one quote in the value, so the field "a""b" is read as a"b.
          // Tabs and line feeds before the closing quote are kept as content.
          if (j + 1 < text.size() && text[j + 1] == '"') {
            unquoted.push_back('"');
            j += 2;
            continue;
          }
          break;
        }
        unquoted.push_back(text[j++]);
      }
      const std::size_t after = j + 1;
      // The closing quote must be followed by a tab, a line end or the end of the text. Otherwise,
      // as with "a"b, the field is read again as plain text with its quotes kept.
      const bool ends =
          j < text.size() &&
          (after == text.size() || text[after] == '\t' || text[after] == '\n' ||
           (text[after] == '\r' && (after + 1 == text.size() || text[after + 1] == '\n')));
      if (ends) {
        quoted = true;
        value = unquoted;
        next = after == text.size() ? std::string_view::npos : after;
      }
    }
    if (!quoted) {
      next = text.find_first_of("\t\n", i);
      value = text.substr(i, next == std::string_view::npos ? next : next - i);
    }
    // One carriage return before a line feed (or the text's end) belongs to the line end.
    if (next != std::string_view::npos && text[next] == '\r') ++next;
    if (!quoted && value.ends_with('\r') && (next == std::string_view::npos || text[next] == '\n'))
      value.remove_suffix(1);
    visit(line, field, value);
    // Skipping a carriage return at the very end can leave next equal to the text's size, hence
    // the second test. A final tab does not stop here, so "a\t" gives a second, empty field.
    if (next == std::string_view::npos || next >= text.size()) break;
    if (text[next] == '\t') {
      ++field;
    } else {
      ++line;
      field = 0;
    }
    i = next + 1;
  }
}

GridCell pasted_extent(std::string_view text) {
  GridCell extent{};
  for_each_pasted_field(text, [&](std::size_t line, std::size_t field, std::string_view) {
    // Lines may differ in their number of fields, so the widest one sets the column count.
    extent.row = std::max(extent.row, line + 1);
    extent.column = std::max(extent.column, field + 1);
  });
  return extent;
}

// Cuts the text to max_cell_units UTF-16 units and tells whether it had to. The cut falls before
// the first character that does not fit, so none is split: a four-byte character is dropped when
// just one unit is left.
bool fit_cell_text(std::string& text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::size_t needed = length == 4 ? 2 : 1;  // a character beyond the BMP takes two
    if (units + needed > max_cell_units) {
      text.resize(i);
      return true;
    }
    units += needed;
    i += length;
  }
  return false;
}

bool exceeds_cell(std::string_view text) {
  // Each UTF-8 byte of a character stands for at most one UTF-16 unit: short texts fit at once.
  if (text.size() <= max_cell_units) return false;
  std::string copy = is_clean_text(text) ? std::string(text) : clean_text(text);
  return fit_cell_text(copy);
}

bool set_grid_cell(SheetRows& grid, std::size_t row, std::size_t column, std::string text) {
  if (row >= grid.size() || column >= grid[row].size()) return false;
  grid[row][column] = grid_cell_text(text);
  return true;
}

bool clear_grid_cells(SheetRows& grid, std::size_t top, std::size_t bottom, std::size_t left,
                      std::size_t right) {
  // Both bounds are inclusive and are clipped to the grid. Cells are emptied but not removed, so
  // the row lengths stay the same.
  for (std::size_t r = top; r <= bottom && r < grid.size(); ++r) {
    std::vector<std::string>& row = grid[r];
    for (std::size_t c = left; c <= right && c < row.size(); ++c)
      row[c].clear();
  }
  return true;
}

GridCell paste_grid_text(SheetRows& grid, const GridSelection& selection, std::string_view text) {
  const std::size_t t = selection.top;
  const std::size_t l = selection.left;
  const GridCell extent = pasted_extent(text);
  const bool several = selection.bottom > t || selection.right > l;
  if (several && extent == GridCell{1, 1}) {
    // One value fills the selected block, trimmed as a typed cell is.
    std::string value;
    for_each_pasted_field(text, [&](std::size_t, std::size_t, std::string_view field) {
      value = grid_cell_text(trimmed_cell(field));
    });
    for (std::size_t r = t; r <= selection.bottom && r < grid.size(); ++r) {
      std::vector<std::string>& row = grid[r];
      for (std::size_t c = l; c <= selection.right && c < row.size(); ++c)
        row[c] = value;
    }
    // This is the selection's own corner, even if the grid ended before it and fewer cells were
    // filled.
    return {selection.bottom, selection.right};
  }

  const std::size_t d = extent.row;
  const std::size_t width = extent.column;
  std::size_t longest = 0;
  for (const auto& row : grid)
    longest = std::max(longest, row.size());
  // The grid must reach its full size before the writing pass, which indexes without checks. A
  // block of 2 rows and 3 columns at row 4, column 1 needs 6 rows and at least 4 columns.
  if (grid.size() < t + d) grid.resize(t + d);
  // Taking the longest existing row into account means the resize below pads rows and never
  // shortens one.
  const std::size_t w = std::max(l + width, longest);
  for (auto& row : grid)
    row.resize(w);
  for_each_pasted_field(text, [&](std::size_t line, std::size_t field, std::string_view value) {
    grid[t + line][l + field] = grid_cell_text(value);
  });
  return {t + d - 1, l + width - 1};
}

bool add_grid_row(SheetRows& grid, std::size_t columns) {
  grid.emplace_back(columns);
  return true;
}

bool add_grid_column(SheetRows& grid) {
  // Each row gains one cell at its own end, so rows of different lengths stay different.
  for (auto& row : grid)
    row.emplace_back();
  return true;
}

}  // namespace chart
