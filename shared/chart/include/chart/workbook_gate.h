// The one gate of a chart's workbook: every write of a chart's embedded workbook, on every road
// (the toolbar, the menus, the handles, the patched and the from-scratch ways, adopted charts,
// the data sheet and its paste, undo, the agent's slide code), goes through
// `write_chart_workbook`. It edits the chart's own workbook in place, on the sheet and at the
// table its part's own formulas name, and never writes a cell the user filled, of any kind,
// unless the user's own edit (the data sheet's table as it showed it) asked for that cell;
// otherwise the change is refused naming the whole range in the way.
//
//   const WorkbookPlace place = part_workbook_place(own.chart_xml, workbook_bytes);
//   auto written = write_chart_workbook({workbook_bytes, place, &before.rows, 0, after, false});
//   if (!written) ... written.error().text ...          // refused, or the workbook unreadable
//   part = placed_part(part, place);                    // the part names that sheet and table
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chart/package.h"
#include "chart/worksheet.h"

namespace chart {

// A cell of a workbook's sheet: row and column from 0.
struct SheetSpot {
  std::uint64_t row = 0;
  std::uint64_t column = 0;
  auto operator<=>(const SheetSpot&) const = default;
};

// One plotted series' own cells, as its part's formulas name them (a range, a union of ranges, a
// defined name), and those formulas as the part writes them.
struct SeriesPlace {
  std::optional<SheetSpot> name;
  std::vector<SheetSpot> categories;
  std::vector<SheetSpot> values;
  std::string name_formula;
  std::string categories_formula;
  std::string values_formula;
  // Categories standing in levels (two-level categories, as the part's `c:multiLvlStrRef` names
  // a rectangle of the sheet): each level's cells, the outermost first, one per category;
  // `categories` then holds the innermost's. Empty for categories in one line of cells.
  std::vector<std::vector<SheetSpot>> category_levels;
  // The formula is a union or a name: its cells don't grow.
  bool categories_fixed = false;
  bool values_fixed = false;
  bool operator==(const SeriesPlace&) const = default;
};

// Where a chart's table stands in its workbook: the sheet its part's formulas name ("" where
// they name none: the workbook's first) and the rows above and columns left of the table's
// header row and category column. The program writes its cells as if the table began at A1 of
// "Sheet1"; the gate moves them here. `series`: where the part's series stand otherwise than the
// program lays its table out from that corner (series in rows, columns of the user's between
// series, series or categories hidden with the chart's filter, unions, defined names), each
// plotted series' own cells in the part's order; empty where they stand as the program's.
// `unplotted`: the positions along the series' lines of cells their formulas name and the chart
// does not plot (no cache of any plotted series holds a point at that `idx`: a row hidden from a
// chart of visible cells only, a wholly blank row), in order; the table's categories are the
// other positions, and those cells are never written (set with `series` only).
struct WorkbookPlace {
  std::string sheet;
  std::uint64_t row = 0;
  std::uint64_t column = 0;
  std::vector<SeriesPlace> series;
  std::vector<std::uint64_t> unplotted;
  // A series formula reads through a workbook name whose definition computes its cells
  // (`OFFSET(…)`: a chart that grows with its data): that name as the formula writes it, and each
  // plotted series' formulas (name, categories, values) as the part writes them, which every
  // part written keeps; a change of the workbook's cells is refused naming it.
  std::string computed_name;
  std::vector<std::array<std::string, 3>> own_formulas;
  bool operator==(const WorkbookPlace&) const = default;
};

// The position along the series' lines of the table's `index`-th category (from 0): the
// place's unplotted positions skipped, on past the line's end alike.
std::uint64_t plotted_position(const WorkbookPlace& place, std::uint64_t index);

// The place of the table the part's own formulas name: the first series' categories (or, with
// none, its values one column to their right) start one row below the header and in the category
// column. Where they name a helper block of the program's (the values' first cell computes
// `IF(ISNUMBER(B2),…)` of the table's cell), the table those formulas read. Where the series
// stand otherwise than the program's layout, each series' own cells (`series`).
WorkbookPlace part_workbook_place(std::string_view chart_xml, std::string_view workbook);

// The workbook cell of the program's table cell at `row`, `column` (the table as the program
// writes it from A1: names in row 0, categories in column 0, series k in column k + 1): moved to
// the place's corner, or the series' own cell where the place holds them. Past a series' last
// cell (a category or a series added) the next cell along its line of cells; none where there is
// no such line (a union, one cell) or the cell is the table's corner.
std::optional<SheetSpot> table_spot(const WorkbookPlace& place, std::uint64_t row,
                                    std::uint64_t column);

// The cells a series formula names (`Sheet1!$A$2:$A$6`, a union `(…,…)` of such, a name of the
// workbook's `definedNames`), in order, and the sheet it names; none for anything else (a
// rectangle of several rows and columns: two-level categories).
struct FormulaSpots {
  std::string sheet;
  std::vector<SheetSpot> spots;
};
std::optional<FormulaSpots> formula_spots(std::string_view formula, std::string_view workbook = {});

// A formula naming `spots` on `sheet`: one absolute range for a line of cells, else a union of
// the runs.
std::string spots_formula(std::string_view sheet, const std::vector<SheetSpot>& spots);

// The labels of categories standing in levels, from each level's texts (the outermost first, one
// text per category): the levels' texts of a category joined by a space, outer first, an outer
// level's blank (a cell merged with the one above it, or left blank under it) taking the text
// above it in its level ("2024 Q1", "2024 Q2", ...).
std::vector<std::string> category_level_labels(const std::vector<std::vector<std::string>>& levels);

// The refusal of a change that can't keep the chart's categories in their levels (`formula`: the
// part's formula naming them): a category added, renamed or reordered, rows and columns swapped.
std::string category_levels_text(std::string_view formula);

// The series' formula through a name of the workbook's (`Name`, `[0]!Name`, `Sheet1!Name`) that
// a swapped place can't keep: its name; none where every name stays (`swapped` names its cells
// with the same name). Swap keeps a name a name where the swapped series name its very cells.
std::optional<std::string> name_lost_by_swap(const WorkbookPlace& place,
                                             const WorkbookPlace& swapped);

// Whether the place holds the series' own cells (`series` not empty).
inline bool own_series_cells(const WorkbookPlace& place) {
  return !place.series.empty();
}

// The refusal of a change the workbook's name `name` (a series' formula reads through it, its
// definition computing the cells) can't follow.
std::string computed_name_text(std::string_view name);

// The refusal of a change that needs the program's helper block beside a table whose series
// stand in cells of their own (`why`: how they stand).
std::string own_layout_text(std::string_view why);

// A sheet's name as a formula writes it before its `!`: bare where it may be (letters, digits,
// `_` and `.`, not starting with a digit and not a cell's name), else in single quotes with each
// quote doubled.
std::string formula_sheet_name(std::string_view sheet);

// A formula with each cell reference moved down `rows` and right `columns` (absolute and
// relative alike: the whole block moves), and each sheet name before a `!` made `sheet` when it
// is given; texts in double quotes kept.
std::string shifted_formula(std::string_view formula, std::uint64_t rows, std::uint64_t columns,
                            std::string_view sheet = {});

// A part the program wrote (its formulas naming "Sheet1" from A1) naming `place` instead: every
// `c:f` and `c15:f` formula moved and its sheet named as the formula needs.
std::string placed_part(std::string part, const WorkbookPlace& place);
// The part's own formula (a workbook name, or a union) of a series whose cells the program's
// part `part` names past what that formula names (a category or series more it can't take); none
// where each of the part's formulas names cells of the series' own.
std::optional<std::string> formula_not_followed(std::string_view part, const WorkbookPlace& place);

// A chart read from its part without the add-in's record (`read`, as the presentation shows it:
// a stacked column chart) that is the program's own waterfall: its first plotted series named
// as the program names a waterfall's ("Base", "Base below zero", then each step series and its
// "… below zero"), and its workbook, on the sheet and at the table the part names, holding
// exactly the cells the program writes for a waterfall (`waterfall_sheet_cells`: every text,
// number and formula, no other cell inside the block). Its data is read from the columns the
// program wrote: categories, each series' steps, and as totals the step cells holding formulas.
// None when anything differs.
std::optional<ChartData> adopted_waterfall(const ChartData& read, std::string_view chart_xml,
                                           std::string_view workbook);

// Why a chart's own workbook can't be edited in place, or none (its package holds an embedded
// workbook the gate edits, or no workbook at all): the chart's data in an Excel 97-2003 `.xls`
// embedding, linked to a workbook outside the presentation (`TargetMode="External"`), or in a
// part its package lacks. Such a workbook is left byte for byte and a change of its cells
// refused with this text; nothing writes the chart a workbook anew.
std::optional<std::string> uneditable_workbook(const CopiedChart& copied);

// The refusal of a change whose cells the chart's workbook couldn't take (`reason`: why it
// couldn't be read or edited, a sheet over the size a part may hold among them).
std::string unedited_workbook_text(std::string_view reason);

// A chart's place once its rows and columns are swapped (series for categories): each new series
// named by an old category's cell, its values the old series' cells of that category, its
// categories the old series' names. Nothing in the workbook changes; none where a name or a
// category stands in no cell of its own.
// `order`: the categories' sheet positions in the chart's order (a category order's), each new
// series then the old category the chart drew at its place.
std::optional<WorkbookPlace> swapped_place(const WorkbookPlace& place, std::size_t series,
                                           std::size_t categories,
                                           const std::vector<std::uint64_t>& order = {});

// One write of a chart's workbook. `workbook`: the chart's own package bytes, empty when it has
// none (a new workbook is then written at A1). `before`: the chart's cells before the change as
// the program writes them (none for a new chart); `after`: after it. `asked_rows` ×
// `asked_columns`: the cells of the table the user's own edit asked for (the data sheet's table
// as it showed it), written whatever the workbook holds there; every other cell the change fills
// is checked.
struct WorkbookWrite {
  std::string_view workbook;
  WorkbookPlace place;
  const std::vector<std::vector<SheetCell>>* before = nullptr;
  const std::vector<std::vector<SheetCell>>* after = nullptr;
  std::size_t asked_rows = 0;
  std::size_t asked_columns = 0;
};

struct WorkbookRefusal {
  // The change writes over the user's cells (`text` is `cells_in_the_way_text`) or to a sheet
  // the workbook lacks (`missing_sheet_text`): refused; otherwise the workbook could not be read
  // or edited (`text` says why).
  bool in_the_way = false;
  std::string text;
};

// The gate: the workbook with the change's cells written in place (bytes unchanged when it
// writes none), or why not.
std::expected<std::string, WorkbookRefusal> write_chart_workbook(const WorkbookWrite& write);

// A formula of the program's part (its cells on "Sheet1" from A1) naming `place` instead: the
// series' own cells where the place holds them (the part's own formula where it names the same
// cells), else moved to the place's corner. `placed_part` places every formula of a part so.
std::string placed_formula(std::string_view formula, const WorkbookPlace& place);

// The refusal's text: the cells in the way (`range`, on the workbook's sheet `sheet`).
std::string cells_in_the_way_text(std::string_view range, std::string_view sheet);
// The refusal of a change that writes a cell hidden under merged cells (`range`, the merge, on
// the workbook's sheet `sheet`): the merge's first cell shows and the written one never would.
std::string merged_in_the_way_text(std::string_view range, std::string_view sheet);
// The refusal of a change that writes a cell just below a table object of the workbook's (its
// `name` and `range`, on the sheet `sheet`): the table wouldn't grow with the chart's cells.
std::string table_object_text(std::string_view name, std::string_view range,
                              std::string_view sheet);
// The refusal of a change that writes a cell of an array formula (`range`, its cells, on the
// workbook's sheet `sheet`), whose cells change only together.
std::string array_in_the_way_text(std::string_view range, std::string_view sheet);
// The refusal of a change to cells on a sheet the part names and its workbook lacks (no other
// sheet takes them).
std::string missing_sheet_text(std::string_view sheet);

}  // namespace chart
