// The chart data sheet's program side: the `DataSheetWindow` component (the markup of the same
// name rendered into its own surface), the sheet model behind its ten callbacks (the grid, its
// undo history of 100 steps, clipboard copies and bounded pastes) and the rows model the grid
// shows.
//
//   auto window = *DataSheetWindow::create();
//   auto model = std::make_shared<DataSheetModel>(grid, window, events, clipboard);
//   bind_data_sheet_callbacks(*window, model);  // every change reaches `events`
//
// UI thread only.
#pragma once

#include <QVariantList>

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chart/copied_cells.h"
#include "chart/grid.h"
#include "core/theme_colors.h"
#include "pane_ui/data_sheet_wnd_proc.hpp"
#include "pane_ui/window_surface.h"

class QObject;

namespace pane_ui {

class UiWindow;

// The current cell and the selection's fixed corner.
struct SheetCells {
  int active_row = 1;
  int active_col = 1;
  int anchor_row = 1;
  int anchor_col = 1;
  bool operator==(const SheetCells&) const = default;
};

// What the sheet model writes into the window; `DataSheetWindow` is one.
class SheetView {
 public:
  virtual ~SheetView() = default;
  virtual void set_rows(const SheetGrid& grid) = 0;
  virtual SheetCells cells() const = 0;
  virtual void set_cells(const SheetCells& cells) = 0;
  virtual void set_message(const std::string& text) = 0;
};

// The grid's rows as the markup takes them: a list of rows, each a list of texts.
QVariantList update_datasheet_rows(const SheetGrid& grid);

class DataSheetWindow : public SheetView {
 public:
  static std::expected<std::shared_ptr<DataSheetWindow>, std::string> create();
  ~DataSheetWindow() override;
  DataSheetWindow(const DataSheetWindow&) = delete;
  DataSheetWindow& operator=(const DataSheetWindow&) = delete;

  UiWindow& window();
  QObject* root() const;
  // The component's window, shared with the window procedure's surface.
  std::shared_ptr<UiWindow> shared_window() const { return window_; }

  void set_rows(const SheetGrid& grid) override;
  SheetCells cells() const override;
  void set_cells(const SheetCells& cells) override;
  void set_message(const std::string& text) override;
  void set_series_colors(const std::vector<corvella::core::Rgb>& colors);
  void set_hint(const std::string& text);

  std::string hint() const;
  std::string message() const;
  std::string status_text() const;
  bool editing() const;
  std::string editor_text() const;
  int tab_start_col() const;
  // Logical pixels.
  double grid_width() const;
  double grid_height() const;
  double bar_height() const;

  // The callbacks, each replacing the handler before it.
  void on_add_category(std::function<void()> handler);
  void on_add_series(std::function<void()> handler);
  void on_cell_edited(std::function<void(int, int, const std::string&)> handler);
  void on_clear_cells(std::function<void(int, int, int, int)> handler);
  void on_copy_cells(std::function<void(int, int, int, int)> handler);
  void on_paste_cells(std::function<void(int, int, int, int)> handler);
  void on_undo(std::function<void()> handler);
  void on_redo(std::function<void()> handler);
  void on_open_in_excel(std::function<void()> handler);
  void on_close(std::function<void()> handler);

 private:
  DataSheetWindow() = default;
  std::shared_ptr<UiWindow> window_;
  std::unique_ptr<QObject> receiver_;
};

// "Type t for a total" in the window's status line.
void show_waterfall_hint(DataSheetWindow& window);
inline constexpr const char* waterfall_hint = "Type t for a total";

// The sheet's undo and redo stacks of whole grids; `undo` keeps the newest 100.
struct SheetHistory {
  static constexpr std::size_t max_steps = 100;
  std::vector<SheetGrid> undo;
  std::vector<SheetGrid> redo;
};

// The clipboard's text as the sheet uses it.
struct SheetClipboard {
  std::function<std::optional<std::string>()> read_text;
  std::function<void(const std::string&)> write_text;
};

// A pasted block of more rows or columns than these (beyond what a chart holds) is refused.
inline constexpr std::size_t max_pasted_rows = 5000;
inline constexpr std::size_t max_pasted_columns = 256;
inline constexpr const char* paste_too_large_text =
    "That paste is too large: at most 5,000 rows and 256 columns";
// Whether text pasted at the selection stays within those bounds.
bool paste_fits_sheet(const chart::GridSelection& selection, std::string_view text);

struct DataSheetModel {
  SheetGrid grid;
  // The user's number format, which a value cell's typed text must be a number in, and whether
  // the sheet has a category's row and a series' column; else a scatter or bubble chart's points,
  // a row each, whose number columns are the `point_numbers` after the label (X and Y, and a
  // bubble's Size: 2 or 3); set by the window's host.
  chart::NumberSeparators separators;
  bool categories = true;
  std::size_t point_numbers = 0;
  // A waterfall chart's sheet, whose value cells also take "t" (or "T") for a total.
  bool totals = false;
  SheetHistory history;
  std::weak_ptr<SheetView> view;
  DataSheetEvents events;
  SheetClipboard clipboard;
};

// One edit with history: `edit` changes the grid in place and answers whether it may have
// changed it; a grid that differs afterwards pushes the one before onto the undo stack, empties
// the redo stack and is shown. Answers whether the grid changed.
bool edit_sheet(DataSheetModel& model, const std::function<bool(SheetGrid&)>& edit);
// Undo (`redo` false) or redo one step; nothing when its stack is empty.
void step_sheet_history(DataSheetModel& model, bool redo);
// Shows the grid in the window (when it is still there), keeping the cell positions inside it,
// and reports it as changed.
void show_sheet(DataSheetModel& model);
// The chart's data as it stands after the write-back refused the sheet's change: the grid shows
// `kept` (the cell positions kept inside it) and reports nothing; the refused change's undo
// steps go, back to the newest that brings the grid to `kept` (none when no step does).
void show_kept_sheet(DataSheetModel& model, SheetGrid kept);

// The window's ten callbacks as model operations (indices below 0 count as 0).
void on_add_series(DataSheetModel& model);
void on_add_category(DataSheetModel& model);
void on_clear_cells(DataSheetModel& model, int row0, int col0, int row1, int col1);
void on_close_sheet(DataSheetModel& model);
// The cells as a tab- and line-separated text on the clipboard, a cell holding a tab or a line
// break (or starting with a quote) in double quotes as spreadsheet programs write it.
void on_copy_cells(DataSheetModel& model, int row0, int col0, int row1, int col1);
void on_set_cell(DataSheetModel& model, int row, int column, const std::string& text);
// Why a value cell (not the first row or column of a category sheet; a point sheet's X, Y or
// Size below its header) refuses the typed or pasted text: it is no number in the model's number
// format (parse_typed_number, the reader the write-back uses) nor, in a waterfall chart's sheet,
// a total's "t"; none when it takes it.
std::optional<std::string> refused_value(const DataSheetModel& model, std::size_t row,
                                         std::size_t column, std::string_view typed);
void on_open_in_excel(DataSheetModel& model);
// The clipboard's text pasted at the selection, its quoting read as spreadsheet programs write
// it; refused whole, with the first refused value's word, when a value cell would take a text
// that is no number (refused_value).
void on_paste_cells(DataSheetModel& model, int row0, int col0, int row1, int col1);
void on_redo(DataSheetModel& model);
void on_undo(DataSheetModel& model);

// Installs the ten handlers on the window, each running its operation on the model.
void bind_data_sheet_callbacks(DataSheetWindow& window,
                               const std::shared_ptr<DataSheetModel>& model);

}  // namespace pane_ui
