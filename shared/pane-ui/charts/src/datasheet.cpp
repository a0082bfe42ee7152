// The chart data sheet's component, its rows model and the sheet model behind its callbacks.
#include "pane_ui/datasheet.h"

#include <QColor>
#include <QQmlEngine>
#include <QQuickItem>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <exception>
#include <iterator>

#include <fmt/format.h>

#include "chart/grid.h"
#include "chart/sheet.h"
#include "pane_ui/pane_platform.h"
#include "pane_ui/ui_window.h"
#include "sheet_signals.h"

namespace pane_ui {
namespace {

// Runs an editable chart grid: a window that shows it and the model operations behind its signals.
// DataSheetWindow exchanges values with a component's root object by property name, and a
// SheetSignals receiver holds the handlers for what the user does. bind_data_sheet_callbacks
// points those handlers at the functions that work on DataSheetModel. Cell edits, clears, pastes
// and added rows or columns pass through edit_sheet, which records an undo step and calls
// show_sheet to refresh the view and queue a changed event. The model holds its view weakly, so
// the operations still work on the grid once the window is gone.
std::string sheet_string(const QVariant& value) {
  return value.toString().toStdString();
}

// The cast is unchecked. It holds because create() stores a SheetSignals in the receiver before it
// hands the window out, so the receiver must be set by then.
SheetSignals& sheet_signals(const std::unique_ptr<QObject>& receiver) {
  return *static_cast<SheetSignals*>(receiver.get());
}

// A negative index becomes 0 instead of wrapping to a huge unsigned value: -1 gives 0 and 3 gives
// 3. There is no upper limit here, so callers compare the result with the grid's size themselves.
std::size_t index_of(int value) {
  return value < 0 ? 0 : static_cast<std::size_t>(value);
}

void send_event(DataSheetModel& model, DataSheetEvent event) {
  // Without a queue the event is dropped, so a model can be used with no one listening.
  if (model.events) model.events->push_back(std::move(event));
}

// Whether a field of the pasted text is longer than a cell holds.
bool pasted_cell_cut(std::string_view text) {
  bool cut = false;
  // The walk goes on to the last field, but once one is too long the short circuit skips the
  // length check for the rest.
  chart::for_each_pasted_field(text, [&](std::size_t, std::size_t, std::string_view field) {
    cut = cut || chart::exceeds_cell(field);
  });
  return cut;
}

// A cell as a spreadsheet program puts it on the clipboard: in double quotes (each one inside
// doubled) when it holds a tab or a line break or starts with a quote, else as it stands.
void append_copied_cell(std::string& out, std::string_view cell) {
  // A quote further inside doesn't force quoting: a"b is copied as it stands, while "a" starts
  // with one and becomes """a""".
  if (cell.find_first_of("\t\r\n") == std::string_view::npos && !cell.starts_with('"')) {
    out += cell;
    return;
  }
  out += '"';
  for (char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

bool paste_fits_sheet(const chart::GridSelection& selection, std::string_view text) {
  const chart::GridCell extent = chart::pasted_extent(text);
  const std::size_t lines = extent.row;
  const std::size_t fields = extent.column;
  // The block is limited both by itself and by where it lands. The extra one leaves room for row 0
  // and column 0: a block of max_pasted_rows lines fits at top 0 or 1 but not at 2. The checks on
  // size alone are still needed, since at top 0 the sum would let one line too many through.
  return lines <= max_pasted_rows && fields <= max_pasted_columns &&
         selection.top + lines <= max_pasted_rows + 1 &&
         selection.left + fields <= max_pasted_columns + 1;
}

QVariantList update_datasheet_rows(const SheetGrid& grid) {
  QVariantList rows;
  rows.reserve(static_cast<qsizetype>(grid.size()));
  for (const auto& row : grid) {
    QStringList cells;
    cells.reserve(static_cast<qsizetype>(row.size()));
    for (const std::string& text : row)
      cells.push_back(QString::fromStdString(text));
    // Each row is wrapped as a single QVariant, so the result is a list of rows and not one flat
    // list of cells. Rows may differ in length.
    rows.push_back(QVariant(cells));
  }
  return rows;
}

// ---- the component ----

std::expected<std::shared_ptr<DataSheetWindow>, std::string> DataSheetWindow::create() {
  std::shared_ptr<DataSheetWindow> sheet(new DataSheetWindow());
  // An exception derived from std::exception from either call comes back as the error text, so the
  // caller has one way to handle failure.
  try {
    install_pane_platform();
    sheet->window_ = UiWindow::create(QStringLiteral("DataSheetWindow"));
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  QObject* root = sheet->root();
  // A window without a root is refused here, which is why the getters and setters below use root()
  // without a null check.
  if (root == nullptr) return std::unexpected(std::string("the data sheet has no root"));
  auto receiver = std::make_unique<SheetSignals>();
  receiver->connect_to(root);
  // Moving the unique_ptr leaves the receiver at its address, so the connections made just before
  // stay valid.
  sheet->receiver_ = std::move(receiver);
  return sheet;
}

DataSheetWindow::~DataSheetWindow() {
  // Destroying a QObject drops its connections. Doing it before the members are destroyed means
  // that signals sent while window_ is torn down reach no handler.
  receiver_.reset();
}

UiWindow& DataSheetWindow::window() {
  return *window_;
}

QObject* DataSheetWindow::root() const {
  return window_ ? window_->root() : nullptr;
}

void DataSheetWindow::set_rows(const SheetGrid& grid) {
  // The name must match a property the component declares: for an unknown one, setProperty only
  // adds a dynamic property and the component doesn't react. The same goes for the other setters.
  root()->setProperty("rows", update_datasheet_rows(grid));
}

SheetCells DataSheetWindow::cells() const {
  QObject* r = root();
  // The order follows the fields of SheetCells: active row and column, then anchor row and column.
  // toInt gives 0 for a value that can't be converted.
  return {r->property("active_row").toInt(), r->property("active_col").toInt(),
          r->property("anchor_row").toInt(), r->property("anchor_col").toInt()};
}

void DataSheetWindow::set_cells(const SheetCells& cells) {
  QObject* r = root();
  // These are four separate writes, so a binding that reads several of them can run in between and
  // see old and new positions mixed.
  r->setProperty("active_row", cells.active_row);
  r->setProperty("active_col", cells.active_col);
  r->setProperty("anchor_row", cells.anchor_row);
  r->setProperty("anchor_col", cells.anchor_col);
}

void DataSheetWindow::set_message(const std::string& text) {
  root()->setProperty("message", QString::fromStdString(text));
}

void DataSheetWindow::set_series_colors(const std::vector<corvella::core::Rgb>& colors) {
  QVariantList list;
  for (const auto& c : colors)
    list.push_back(QVariant(QColor(c.red, c.green, c.blue, 255)));
  root()->setProperty("series_colors", list);
}

void DataSheetWindow::set_hint(const std::string& text) {
  root()->setProperty("hint", QString::fromStdString(text));
}

std::string DataSheetWindow::hint() const {
  return sheet_string(root()->property("hint"));
}
std::string DataSheetWindow::message() const {
  return sheet_string(root()->property("message"));
}
std::string DataSheetWindow::status_text() const {
  return sheet_string(root()->property("status_text"));
}
bool DataSheetWindow::editing() const {
  return root()->property("editing").toBool();
}
std::string DataSheetWindow::editor_text() const {
  return sheet_string(root()->property("editor_text"));
}
int DataSheetWindow::tab_start_col() const {
  return root()->property("tab_start_col").toInt();
}
double DataSheetWindow::grid_width() const {
  return root()->property("grid_width").toDouble();
}
double DataSheetWindow::grid_height() const {
  return root()->property("grid_height").toDouble();
}
double DataSheetWindow::bar_height() const {
  return root()->property("bar_height").toDouble();
}

void DataSheetWindow::on_add_category(std::function<void()> handler) {
  // One handler is kept for each signal, so a later call replaces the earlier handler. This holds
  // for all the setters below.
  sheet_signals(receiver_).add_category_handler = std::move(handler);
}
void DataSheetWindow::on_add_series(std::function<void()> handler) {
  sheet_signals(receiver_).add_series_handler = std::move(handler);
}
void DataSheetWindow::on_cell_edited(std::function<void(int, int, const std::string&)> handler) {
  sheet_signals(receiver_).cell_edited_handler = std::move(handler);
}
void DataSheetWindow::on_clear_cells(std::function<void(int, int, int, int)> handler) {
  sheet_signals(receiver_).clear_cells_handler = std::move(handler);
}
void DataSheetWindow::on_copy_cells(std::function<void(int, int, int, int)> handler) {
  sheet_signals(receiver_).copy_cells_handler = std::move(handler);
}
void DataSheetWindow::on_paste_cells(std::function<void(int, int, int, int)> handler) {
  sheet_signals(receiver_).paste_cells_handler = std::move(handler);
}
void DataSheetWindow::on_undo(std::function<void()> handler) {
  sheet_signals(receiver_).undo_handler = std::move(handler);
}
void DataSheetWindow::on_redo(std::function<void()> handler) {
  sheet_signals(receiver_).redo_handler = std::move(handler);
}
void DataSheetWindow::on_open_in_excel(std::function<void()> handler) {
  sheet_signals(receiver_).open_in_excel_handler = std::move(handler);
}
void DataSheetWindow::on_close(std::function<void()> handler) {
  sheet_signals(receiver_).close_handler = std::move(handler);
}

void show_waterfall_hint(DataSheetWindow& window) {
  window.set_hint(waterfall_hint);
}

// ---- the model ----

bool edit_sheet(DataSheetModel& model, const std::function<bool(SheetGrid&)>& edit) {
  // The edit works in place, so the old grid has to be copied first. A true result only means that
  // a comparison is worth making: setting a cell to the text it already has leaves no undo step. A
  // callback that returns false must have left the grid alone, because nothing is put back here.
  SheetGrid snapshot = model.grid;
  const bool may_have_changed = edit(model.grid);
  if (!may_have_changed || model.grid == snapshot) return false;
  model.history.undo.push_back(std::move(snapshot));
  // One step is added per edit, so dropping the oldest one is enough to get back to the limit.
  if (model.history.undo.size() > SheetHistory::max_steps)
    model.history.undo.erase(model.history.undo.begin());
  // The redo grids followed from the state this edit has just replaced, so they no longer apply.
  model.history.redo.clear();
  show_sheet(model);
  return true;
}

void step_sheet_history(DataSheetModel& model, bool redo) {
  std::vector<SheetGrid>& from = redo ? model.history.redo : model.history.undo;
  std::vector<SheetGrid>& to = redo ? model.history.undo : model.history.redo;
  if (from.empty()) return;
  SheetGrid grid = std::move(from.back());
  from.pop_back();
  // The current grid goes to the other stack as the chosen one takes its place. With undo [A, B]
  // and grid C, an undo gives grid B, undo [A] and redo [C]; a redo then restores the start. A
  // step moves one entry across and adds none, so no limit check is needed.
  to.push_back(std::exchange(model.grid, std::move(grid)));
  show_sheet(model);
}

namespace {

// The grid in the window (when it is still there), the cell positions kept inside it.
void show_grid(const DataSheetModel& model, const SheetGrid& copy) {
  if (std::shared_ptr<SheetView> view = model.view.lock()) {
    view->set_rows(copy);
    // Positions past the end move to the last cell: with 3 rows, last_row is 2 and an active row
    // of 5 becomes 2. An empty grid gives 0. The width is taken from the first row.
    const int last_row = std::max(static_cast<int>(copy.size()) - 1, 0);
    const int last_col = copy.empty() ? 0 : std::max(static_cast<int>(copy[0].size()) - 1, 0);
    // The positions are read after the rows are set, so a change the component makes in response
    // is included in the clamping.
    SheetCells cells = view->cells();
    cells.active_row = std::min(cells.active_row, last_row);
    cells.anchor_row = std::min(cells.anchor_row, last_row);
    cells.active_col = std::min(cells.active_col, last_col);
    cells.anchor_col = std::min(cells.anchor_col, last_col);
    view->set_cells(cells);
  }
}

}  // namespace

void show_sheet(DataSheetModel& model) {
  // The copy is taken before the view is touched, so the view and the event carry the same grid
  // even if the view's setters lead to another edit.
  SheetGrid copy = model.grid;
  show_grid(model, copy);
  send_event(model, DataSheetEvent{DataSheetEvent::Kind::changed, std::move(copy)});
}

void show_kept_sheet(DataSheetModel& model, SheetGrid kept) {
  std::vector<SheetGrid>& undo = model.history.undo;
  // The search runs from the newest step back, and the match goes together with all steps after
  // it. at.base() points one past the match, hence std::prev. With undo [A, B, C] and kept equal
  // to B, only [A] remains, so the next undo leads to A and not to B again. Without a match the
  // undo steps stay as they are.
  if (auto at = std::find(undo.rbegin(), undo.rend(), kept); at != undo.rend())
    undo.erase(std::prev(at.base()), undo.end());
  model.grid = std::move(kept);
  // Only the view is refreshed. Unlike show_sheet, this queues no changed event.
  show_grid(model, model.grid);
}

void on_add_series(DataSheetModel& model) {
  edit_sheet(model, [](SheetGrid& grid) { return chart::add_grid_column(grid); });
  if (std::shared_ptr<SheetView> view = model.view.lock()) {
    // Measured after the edit, so a new column is the one selected, at its header in row 0. If no
    // column was added, the selection goes to the last existing one.
    const int last = model.grid.empty() ? 0 : std::max(int(model.grid[0].size()) - 1, 0);
    view->set_cells({0, last, 0, last});
  }
}

void on_add_category(DataSheetModel& model) {
  // The new row gets the width of the first row, or one cell when the grid is empty.
  const std::size_t width = model.grid.empty() ? 1 : model.grid[0].size();
  edit_sheet(model, [width](SheetGrid& grid) { return chart::add_grid_row(grid, width); });
  if (std::shared_ptr<SheetView> view = model.view.lock()) {
    const int last = std::max(static_cast<int>(model.grid.size()) - 1, 0);
    view->set_cells({last, 0, last, 0});
  }
}

void on_clear_cells(DataSheetModel& model, int row0, int col0, int row1, int col1) {
  const std::size_t top = index_of(row0);
  const std::size_t left = index_of(col0);
  const std::size_t bottom = index_of(row1);
  const std::size_t right = index_of(col1);
  // A range with its corners reversed clears nothing, whereas on_copy_cells puts the corners in
  // order.
  if (bottom < top || right < left) return;
  edit_sheet(model, [&](SheetGrid& grid) {
    return chart::clear_grid_cells(grid, top, bottom, left, right);
  });
}

void on_close_sheet(DataSheetModel& model) {
  // This only queues the request; the window itself isn't closed here.
  send_event(model, DataSheetEvent{DataSheetEvent::Kind::close, {}});
}

void on_copy_cells(DataSheetModel& model, int row0, int col0, int row1, int col1) {
  const std::size_t top = std::min(index_of(row0), index_of(row1));
  const std::size_t bottom = std::max(index_of(row0), index_of(row1));
  const std::size_t left = std::min(index_of(col0), index_of(col1));
  const std::size_t right = std::max(index_of(col0), index_of(col1));
  std::string text;
  // Separators go between cells and lines, never after the last one: a 2 by 2 block gives a, tab,
  // b, CR LF, c, tab, d. Positions outside the grid add no text but keep their separators, so the
  // copied block stays rectangular.
  for (std::size_t r = top; r <= bottom; ++r) {
    if (r > top) text += "\r\n";
    for (std::size_t c = left; c <= right; ++c) {
      if (c > left) text += '\t';
      if (r < model.grid.size() && c < model.grid[r].size())
        append_copied_cell(text, model.grid[r][c]);
    }
  }
  if (model.clipboard.write_text) model.clipboard.write_text(text);
}

std::optional<std::string> refused_value(const DataSheetModel& model, std::size_t row,
                                         std::size_t column, std::string_view typed) {
  // Row 0 and column 0 hold labels, and an empty text clears a cell, so none of these need to be
  // numbers. Without categories and with point_numbers at 2, columns 1 and 2 are checked while
  // column 3 onwards takes any text.
  if (row == 0 || column == 0 || typed.empty()) return std::nullopt;
  // A point sheet's label, group and second label take any text.
  if (!model.categories && column > model.point_numbers) return std::nullopt;
  // With totals on, a lone t in either case is accepted in place of a number.
  if (model.totals && (typed == "t" || typed == "T")) return std::nullopt;
  if (chart::parse_typed_number(typed, model.separators)) return std::nullopt;
  const std::string& decimal = model.separators.decimal.empty() ? "." : model.separators.decimal;
  // The example number uses the user's own decimal separator: for a comma, abc is answered with
  // "abc" isn't a number: type a value as 1234,5.
  return fmt::format("\"{}\" isn't a number: type a value as 1234{}5", typed, decimal);
}

void on_set_cell(DataSheetModel& model, int row, int column, const std::string& text) {
  const std::size_t r = index_of(row);
  const std::size_t c = index_of(column);
  const std::string_view typed = chart::trimmed_cell(text);
  // A value that is no number in the user's format is refused: the cell keeps its value.
  if (r < model.grid.size() && c < model.grid[r].size()) {
    if (std::optional<std::string> refusal = refused_value(model, r, c, typed)) {
      if (std::shared_ptr<SheetView> view = model.view.lock()) {
        view->set_message(*refusal);
        // The unchanged grid is sent again so that the view shows the cell's old value in place of
        // the refused text. No undo step or event results.
        view->set_rows(model.grid);
      }
      return;
    }
  }
  edit_sheet(model,
             [&](SheetGrid& grid) { return chart::set_grid_cell(grid, r, c, std::string(typed)); });
  // A text longer than a cell holds was cut: the user is told.
  if (chart::exceeds_cell(typed))
    if (std::shared_ptr<SheetView> view = model.view.lock())
      view->set_message(chart::cell_cut_text);
}

void on_open_in_excel(DataSheetModel& model) {
  send_event(model, DataSheetEvent{DataSheetEvent::Kind::open_in_excel, {}});
}

void on_paste_cells(DataSheetModel& model, int row0, int col0, int row1, int col1) {
  // With no clipboard reader, or no text from it, the paste ends without a message.
  if (!model.clipboard.read_text) return;
  const std::optional<std::string> text = model.clipboard.read_text();
  if (!text) return;
  const chart::GridSelection selection{index_of(row0), index_of(col0), index_of(row1),
                                       index_of(col1)};
  // Clipboard text is outside input: a block that would grow the sheet beyond what a chart
  // holds is refused whole, the sheet as it was.
  if (!paste_fits_sheet(selection, *text)) {
    if (std::shared_ptr<SheetView> view = model.view.lock())
      view->set_message(paste_too_large_text);
    return;
  }
  // Pasted values pass the check typed ones do: one that is no number in the user's format
  // refuses the whole paste with its word, the sheet as it was.
  SheetGrid pasted = model.grid;
  // The paste is tried on a copy, so a refusal further down only has to return. The end cell is
  // inclusive, as the loops below use it.
  const chart::GridCell end = chart::paste_grid_text(pasted, selection, *text);
  for (std::size_t r = selection.top; r <= end.row; ++r) {
    // The row's own size is checked as well, because a row may be shorter than the end column.
    for (std::size_t c = selection.left; c <= end.column && c < pasted[r].size(); ++c) {
      const bool existed = r < model.grid.size() && c < model.grid[r].size();
      // Only new or changed cells are checked. A text already in a number cell therefore doesn't
      // block a paste that leaves it as it is.
      if (existed && model.grid[r][c] == pasted[r][c]) continue;
      if (std::optional<std::string> refusal =
              refused_value(model, r, c, chart::trimmed_cell(pasted[r][c]))) {
        if (std::shared_ptr<SheetView> view = model.view.lock()) view->set_message(*refusal);
        return;
      }
    }
  }
  // The whole grid is swapped in at once, so a paste is a single undo step. Returning true leaves
  // it to edit_sheet to notice a paste that changed nothing.
  edit_sheet(model, [&](SheetGrid& grid) {
    grid = std::move(pasted);
    return true;
  });
  if (std::shared_ptr<SheetView> view = model.view.lock()) {
    // The end cell becomes active and the top left one the anchor, so the pasted block is
    // selected: from (1, 1) to (2, 3) this sets {2, 3, 1, 1}.
    view->set_cells({static_cast<int>(end.row), static_cast<int>(end.column),
                     static_cast<int>(selection.top), static_cast<int>(selection.left)});
    // The clipboard text is examined rather than the grid, whose cells may already hold the
    // shortened text.
    if (pasted_cell_cut(*text)) view->set_message(chart::cell_cut_text);
  }
}

void on_redo(DataSheetModel& model) {
  step_sheet_history(model, true);
}

void on_undo(DataSheetModel& model) {
  step_sheet_history(model, false);
}

void bind_data_sheet_callbacks(DataSheetWindow& window,
                               const std::shared_ptr<DataSheetModel>& model) {
  // The handlers live in the window and hold the model weakly, so they don't keep it alive.
  std::weak_ptr<DataSheetModel> weak = model;
  auto with = [weak](auto operation) {
    return [weak, operation](auto... args) {
      // The lock keeps the model alive until the operation returns. If the model is already gone,
      // the call does nothing.
      if (std::shared_ptr<DataSheetModel> held = weak.lock()) operation(*held, args...);
    };
  };
  window.on_add_series(with([](DataSheetModel& m) { on_add_series(m); }));
  window.on_add_category(with([](DataSheetModel& m) { on_add_category(m); }));
  window.on_clear_cells(
      with([](DataSheetModel& m, int a, int b, int c, int d) { on_clear_cells(m, a, b, c, d); }));
  window.on_close(with([](DataSheetModel& m) { on_close_sheet(m); }));
  window.on_copy_cells(
      with([](DataSheetModel& m, int a, int b, int c, int d) { on_copy_cells(m, a, b, c, d); }));
  window.on_cell_edited(with([](DataSheetModel& m, int row, int column, std::string text) {
    on_set_cell(m, row, column, text);
  }));
  window.on_open_in_excel(with([](DataSheetModel& m) { on_open_in_excel(m); }));
  window.on_paste_cells(
      with([](DataSheetModel& m, int a, int b, int c, int d) { on_paste_cells(m, a, b, c, d); }));
  window.on_redo(with([](DataSheetModel& m) { on_redo(m); }));
  window.on_undo(with([](DataSheetModel& m) { on_undo(m); }));
}

}  // namespace pane_ui
