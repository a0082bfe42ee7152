// The data sheet's grid edits: set one cell, clear a rectangle, paste text at a selection, add a
// row, add a column. Each is a self-contained edit of the sheet's rows that never fails; cells
// outside a row do not exist and are never made by setting or clearing.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "chart/sheet.h"

namespace chart {

struct GridCell {
  std::size_t row = 0;
  std::size_t column = 0;
  bool operator==(const GridCell&) const = default;
};

// Inclusive, zero-based.
struct GridSelection {
  std::size_t top = 0;
  std::size_t left = 0;
  std::size_t bottom = 0;
  std::size_t right = 0;
  bool operator==(const GridSelection&) const = default;
};

// A spreadsheet cell holds at most this many characters (UTF-16 code units): a longer text is
// cut there, at a character's boundary, by every edit below.
inline constexpr std::size_t max_cell_units = 32767;
inline constexpr const char* cell_cut_text =
    "A cell holds at most 32,767 characters: the rest was left out";
// Cuts well-formed UTF-8 to `max_cell_units`; true when it was longer.
bool fit_cell_text(std::string& text);
// Whether a text (well-formed UTF-8 or not) is longer than a cell holds.
bool exceeds_cell(std::string_view text);

// Replaces the cell's text; false (nothing changed) when the cell does not exist.
bool set_grid_cell(SheetRows& grid, std::size_t row, std::size_t column, std::string text);
// Every existing cell of the rectangle gets the empty text.
bool clear_grid_cells(SheetRows& grid, std::size_t top, std::size_t bottom, std::size_t left,
                      std::size_t right);
// The fields of a pasted text as spreadsheet programs put a range on the clipboard: one line
// end at its end dropped; fields parted by tabs, lines by line feeds (a carriage return before a
// line feed is the line end's). A field that starts with a double quote and whose closing quote
// (a doubled quote inside stands for one) ends it is read without its quotes, tabs and line
// breaks inside kept ("North\nAmerica" in quotes is one cell); any other field is read as it
// stands. Each field with its zero-based line and place in the line, in order.
void for_each_pasted_field(
    std::string_view text,
    const std::function<void(std::size_t line, std::size_t field, std::string_view text)>& visit);
// The lines (`row`) and the most fields of a line (`column`) of a pasted text, as above.
GridCell pasted_extent(std::string_view text);
// Text pasted at the selection, its fields as above: a single field over a selection of several
// cells fills them, trimmed of white space; anything else is written as a block from the
// selection's top-left cell, the grid growing to hold it. The bottom-right cell of the area
// written or filled.
GridCell paste_grid_text(SheetRows& grid, const GridSelection& selection, std::string_view text);
// A new last row of `columns` empty cells.
bool add_grid_row(SheetRows& grid, std::size_t columns);
// One more empty cell at the end of every row.
bool add_grid_column(SheetRows& grid);

}  // namespace chart
