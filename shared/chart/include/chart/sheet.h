// The chart data sheet: the small grid in which the user edits a chart's categories, series and
// numbers as text cells, the chart's data turned into the sheet's rows and back, and the sheet
// written back into the chart through the host.
//
// Most kinds show one column per series and one row per category; scatter and bubble charts
// show one row per point ("Label", "X", "Y", ["Size",] "Group", "Label 2"). Cells are trimmed of
// white space whenever they are read; numbers are read with `parse_typed_number` (the reader
// the sheet's check of a typed or pasted value uses) and shown with `number_cell_text`
// (`chart/copied_cells.h`), under the separators of the user's locale that the sheet is opened
// with ("3,5" is 3.5 where the decimal separator is a comma; "1.5" there is no number).
//
// Also here: the category order a chart is shown in (its permutation, the data reordered, the
// references held in the style following their categories), the automatic label decimals and
// the 300-point limit beyond which a scatter or bubble chart's point labels are switched off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "chart/copied_cells.h"
#include "chart/data.h"
#include "chart/host.h"
#include "chart/model.h"
#include "chart/plot.h"

namespace chart {

// The sheet's content: rows of cell texts, row 0 the header row. Rows may differ in length; a
// cell beyond the end of its row reads as empty.
using SheetRows = std::vector<std::vector<std::string>>;

// One point as read from a point-layout row.
using ScatterSheetRow = ScatterRow;

// The text with leading and trailing white space (Unicode white space) removed.
std::string_view trimmed_cell(std::string_view text);

// Whether the kind's sheet has one row per point (scatter and bubble charts).
bool sheet_lists_points(ChartKind kind);

// The rows the sheet shows for the chart's data, numbers written with the separators.
SheetRows chart_data_to_sheet(const ChartData& data, const NumberSeparators& separators = {});
// The data the sheet describes for a chart of that kind, numbers read with the separators (no
// reading error is possible: a cell that is not a number holds no value).
ChartData sheet_to_chart_data(const SheetRows& sheet, ChartKind kind,
                              const NumberSeparators& separators = {});
// The point layout's second half: one series per distinct group (letter case ignored, named as
// first typed), one point per row; a row without a group joins the first group.
ChartData group_scatter_points(ChartKind kind, const std::vector<ScatterSheetRow>& rows);

// ---- the sheet window's events and colours ----

// What the sheet window's interface hands to the window: the whole sheet after an edit, a
// request to close, a request to open the chart's data in the spreadsheet program.
struct SheetEvent {
  struct Sheet {
    SheetRows rows;
    bool operator==(const Sheet&) const = default;
  };
  struct Close {
    bool operator==(const Close&) const = default;
  };
  struct OpenInExcel {
    bool operator==(const OpenInExcel&) const = default;
  };
  std::variant<Sheet, Close, OpenInExcel> kind;
  bool operator==(const SheetEvent&) const = default;
};
// First in, first out; owned jointly by the interface's callback and the window.
using SheetEventQueue = std::shared_ptr<std::deque<SheetEvent>>;
// Appends the event at the back of the queue.
void queue_sheet_event(const SheetEventQueue& queue, SheetEvent event);

// The colours the sheet shows beside its `series` series columns: the laid-out chart's drawn
// series colours, the last repeated for series beyond them; empty without colours.
std::vector<Rgb> series_colors(const ChartPlot& plot, std::size_t series);

// ---- category order ----

// Position p of the shown chart holds sheet category permutation[p]; empty when the order leaves
// the categories where they are. Largest and smallest first sort stably by the categories'
// totals over all series (missing values count as 0).
std::vector<std::uint64_t> category_order_permutation(CategorySort order, const ChartData& data);
// The data with its categories in the permutation's order (an empty one gives a plain copy); a
// waterfall's total cells follow their categories; no scatter block.
ChartData reorder_categories(const ChartData& data, const std::vector<std::uint64_t>& permutation);
// Moves the style's category references (annotations, point formats, pulled-out slices, typed
// label texts) to their categories' new positions; mapping[k] is the old position now at k. Moved
// labels are cleared.
void remap_category_indices(Style& style, const std::vector<std::uint64_t>& mapping);
// The category order step of writing a chart: the references follow the new order, the order
// is stored as the style's applied order (`axes.rows`), and the data to write is given back
// (scatter and bubble data unchanged).
ChartData apply_category_order(const ChartData& data, Style& style);

// 0, 1 or 2: the decimals the labels of the series need under the magnitude.
std::uint8_t auto_decimals(const std::vector<ChartSeries>& series, Magnitude magnitude);

// More than this many points switch a scatter or bubble chart's point labels off.
inline constexpr std::size_t scatter_label_limit = 300;
// Whether the data is a scatter or bubble chart with more than `scatter_label_limit` points.
bool too_many_scatter_points(const ChartData& data);

// ---- writing the sheet back ----

inline constexpr std::string_view sheet_needs_data_text =
    "a chart needs at least one category and one series";

// What a written sheet gave.
struct SheetWrite {
  ChartId shape_id = 0;
  std::size_t categories = 0;
  std::size_t series = 0;
  ChartData data;  // as written
  Tag tag;         // the record written with it
  bool operator==(const SheetWrite&) const = default;
};

// Rebuilds the chart `shape_id` from the sheet: the stored model brought along (a missing or
// unreadable record writes a chart of `opened_kind` with the default style), the chart pasted in
// place of the old one at its place and size with the data sheet's change origin (the user's
// values win the merge). Numbers are read with the separators the sheet was shown with. The
// failure text when nothing was written.
HostResult<SheetWrite> write_sheet_to_chart(ChartHost& host, ChartId shape_id,
                                            ChartKind opened_kind, const SheetRows& sheet,
                                            const NumberSeparators& separators = {});

}  // namespace chart
