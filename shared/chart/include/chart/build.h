// Writing a changed chart back to the slide: the chart shape standing there is replaced by a
// package written for the new data and `Tag`, either from scratch or by patching the package the
// presentation gives back for the old chart, so that formatting the user applied there survives
// (the three-way merge of `chart/merge.h`).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "chart/data.h"
#include "chart/host.h"
#include "chart/model.h"
#include "chart/package.h"
#include "chart/workbook_gate.h"

namespace chart {

// Where a change came from: a chart command or style change lets the program's side win a
// conflict; the data sheet's write-back lets the user's values win.
enum class ChangeOrigin : std::uint8_t { command = 0, data_sheet = 1 };

// The chart as it stood before the change. `adopted`: a chart without the program's record (made
// by the presentation program's tools, pasted from the spreadsheet program): its part is written
// anew, `tag` only describing the chart read, while its workbook is edited in place all the same.
struct PreviousChart {
  ChartData data;
  Tag tag;
  ChangeOrigin origin = ChangeOrigin::command;
  bool adopted = false;
};

// The written part with each series' categories standing in levels (`c:multiLvlStrRef`, its
// formula and level caches) as the chart's own part holds them, paired by their formula: a
// written chart holds one level of categories, and its change (of looks, kind or values; one of
// the categories is refused) keeps the levels as the spreadsheet program wrote them.
std::expected<std::string, std::string> with_category_levels(std::string part,
                                                             std::string_view own_part);

// Replaces the chart shape `shape_id` with the chart of `data` and `tag`, placed in `box` (the
// old shape's box when absent); answers the new shape's id. `previous` (not adopted, neither tag
// with a value-axis break) makes the patched way possible; with it, either way edits the cells of
// the chart's own workbook, on the sheet its part names, that the change writes, and nothing
// else. A change writing one of the program's cells where the workbook holds one of the user's
// is not written: the failure is `cells_in_the_way_text`. A chart read without a value
// (`previous`'s data, or `data` for an adopted chart) whose workbook holds values in the rows its
// part names is not written: the failure is `unread_workbook_text`; only a change of its looks
// (the same data, kind, cells and ranges) on the patched way is, the workbook byte for byte and
// each series' name, categories and values as the part held them.
HostResult<ChartId> build_chart_package(ChartHost& host, ChartId shape_id, const ChartData& data,
                                        const Tag& tag, const std::optional<ShapeBox>& box,
                                        const PreviousChart* previous);

// The notice of a write-back refused because the chart was read without values while its
// workbook holds them: written, the workbook and what the chart draws would lose them.
inline constexpr std::string_view unread_workbook_text =
    "the chart's values couldn't be read from its workbook, whose table no longer matches the "
    "chart (a header renamed?): the chart was left as it was; give the table's header the "
    "chart's series names again, or edit the chart's data in the presentation program, then try "
    "again";

// A chart as read from its part, with what the part's caches could not give (no cache at all, a
// name that is its cell's reference, points claimed and not held) taken from the cells of its
// workbook that the part's own ranges name. Rows and columns outside them are left alone.
void fill_from_workbook(const CopiedChart& copied, ChartData& read);

// The one reading of a chart's date categories as its workbook shows them: where the first cell
// the part's categories name is a date, `data.date_code` takes that cell's own number format and
// each category read as a serial day ("44927") becomes its date's text ("2023-01-01"); the date
// axis then names those cells, in that format, linked to them. A chart without a workbook whose
// category cache holds numbers in a date format gets its dates' texts alone.
void read_workbook_dates(const CopiedChart& copied, ChartData& data);

// Whether a chart read from its part lacks what only its workbook holds: a series name that is a
// cell reference, series without categories, or no value in any series.
bool read_without_cells(const ChartData& read);

// The chart read from its part, completed from its workbook (`fill_from_workbook`) when the read
// lacks what only the workbook holds; left as read when the chart cannot be copied. Categories in
// an order of their own (the tag's `axes.rows`) are completed from the data block in the sheet's
// order, then put in the chart's.
void complete_from_workbook(ChartHost& host, ChartId id, ChartData& read,
                            const std::optional<Tag>& tag);

}  // namespace chart
