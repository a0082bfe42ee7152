// The data sheet component's ten callbacks, received and handed to the handlers set on the
// window.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <string>

namespace pane_ui {

// Relays the data sheet's signals to plain C++ callbacks, so the code that owns the chart needs no
// Qt slots of its own. connect_to ties each signal of the component's root object to the slot of
// the same name, and each slot passes its arguments through sheet_call to the matching
// std::function. The handlers are public fields that may be set, replaced or left empty at any
// time, before or after connect_to.
class SheetSignals : public QObject {
  Q_OBJECT

 public:
  void connect_to(QObject* root) {
    // String-based connections are matched at run time, so a misspelt signature still compiles and
    // only fails when connect runs. A second connect_to on the same root would run each handler
    // twice per signal.
    connect(root, SIGNAL(add_category()), this, SLOT(add_category()));
    connect(root, SIGNAL(add_series()), this, SLOT(add_series()));
    connect(root, SIGNAL(cell_edited(int, int, QString)), this,
            SLOT(cell_edited(int, int, QString)));
    connect(root, SIGNAL(clear_cells(int, int, int, int)), this,
            SLOT(clear_cells(int, int, int, int)));
    connect(root, SIGNAL(copy_cells(int, int, int, int)), this,
            SLOT(copy_cells(int, int, int, int)));
    connect(root, SIGNAL(paste_cells(int, int, int, int)), this,
            SLOT(paste_cells(int, int, int, int)));
    connect(root, SIGNAL(undo()), this, SLOT(undo()));
    connect(root, SIGNAL(redo()), this, SLOT(redo()));
    connect(root, SIGNAL(open_in_excel_requested()), this, SLOT(open_in_excel_requested()));
    connect(root, SIGNAL(close_requested()), this, SLOT(close_requested()));
  }

  std::function<void()> add_category_handler;
  std::function<void()> add_series_handler;
  std::function<void(int, int, const std::string&)> cell_edited_handler;
  std::function<void(int, int, int, int)> clear_cells_handler;
  std::function<void(int, int, int, int)> copy_cells_handler;
  std::function<void(int, int, int, int)> paste_cells_handler;
  std::function<void()> undo_handler;
  std::function<void()> redo_handler;
  std::function<void()> open_in_excel_handler;
  std::function<void()> close_handler;

 public Q_SLOTS:
  // A handler is copied before it runs: it may replace the window's handlers.
  void add_category() { sheet_call(add_category_handler); }
  void add_series() { sheet_call(add_series_handler); }
  void cell_edited(int row, int column, const QString& text) {
    // The handler gets the text as UTF-8.
    sheet_call(cell_edited_handler, row, column, text.toStdString());
  }
  void clear_cells(int a, int b, int c, int d) { sheet_call(clear_cells_handler, a, b, c, d); }
  void copy_cells(int a, int b, int c, int d) { sheet_call(copy_cells_handler, a, b, c, d); }
  void paste_cells(int a, int b, int c, int d) { sheet_call(paste_cells_handler, a, b, c, d); }
  void undo() { sheet_call(undo_handler); }
  void redo() { sheet_call(redo_handler); }
  void open_in_excel_requested() { sheet_call(open_in_excel_handler); }
  void close_requested() { sheet_call(close_handler); }

 private:
  template <class Handler, class... Args>
  static void sheet_call(const Handler& handler, Args&&... args) {
    // A signal whose handler is unset is dropped here; calling an empty std::function would throw.
    if (!handler) return;
    Handler copy = handler;
    copy(std::forward<Args>(args)...);
  }
};

}  // namespace pane_ui
