// The chart menu component's signals, received and handed to the handlers set on the window.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace pane_ui {

// Receives the signals of a menu component's root and passes each to a std::function that its
// owner has set. connect_to ties the root's signals to the slots, which all go through call(),
// where a signal without a handler is ignored. Text edits from the main rows and the cascade rows
// share one handler and are told apart by a flag.
class MenuSignals : public QObject {
  Q_OBJECT

 public:
  // Connects every callback of the component's root.
  void connect_to(QObject* root) {
    // These string-based connections are matched at run time, so a signal missing from the root or
    // spelled differently gives a Qt warning and no connection, not a build error. Names and
    // argument types must follow the component's signals.
    connect(root, SIGNAL(row_activated(int)), this, SLOT(row_activated(int)));
    connect(root, SIGNAL(row_hovered(int)), this, SLOT(row_hovered(int)));
    connect(root, SIGNAL(row_stepped(int, bool)), this, SLOT(row_stepped(int, bool)));
    // QString matches the slot's const QString& because Qt normalizes a const reference to the
    // plain type in signatures.
    connect(root, SIGNAL(row_text_edited(int, QString)), this, SLOT(row_text_edited(int, QString)));
    connect(root, SIGNAL(cascade_row_activated(int)), this, SLOT(cascade_row_activated(int)));
    connect(root, SIGNAL(cascade_row_hovered(int)), this, SLOT(cascade_row_hovered(int)));
    connect(root, SIGNAL(cascade_row_stepped(int, bool)), this,
            SLOT(cascade_row_stepped(int, bool)));
    connect(root, SIGNAL(cascade_row_text_edited(int, QString)), this,
            SLOT(cascade_row_text_edited(int, QString)));
    connect(root, SIGNAL(dismissed()), this, SLOT(dismissed()));
  }

  std::function<void(int)> row_activated_handler;
  std::function<void(int)> row_hovered_handler;
  std::function<void(int, bool)> row_stepped_handler;
  std::function<void(int)> cascade_row_activated_handler;
  std::function<void(int)> cascade_row_hovered_handler;
  std::function<void(int, bool)> cascade_row_stepped_handler;
  std::function<void()> dismissed_handler;
  // The first argument is true for a cascade row and false for a main row; the row number and the
  // text follow.
  std::function<void(bool, int, const QString&)> text_edited_handler;

 public Q_SLOTS:
  // A handler is copied before it runs: it may replace itself or the window's handlers.
  void row_activated(int row) { call(row_activated_handler, row); }
  void row_hovered(int row) { call(row_hovered_handler, row); }
  void row_stepped(int row, bool up) { call(row_stepped_handler, row, up); }
  void row_text_edited(int row, const QString& text) {
    call(text_edited_handler, false, row, text);
  }
  void cascade_row_activated(int row) { call(cascade_row_activated_handler, row); }
  void cascade_row_hovered(int row) { call(cascade_row_hovered_handler, row); }
  void cascade_row_stepped(int row, bool up) { call(cascade_row_stepped_handler, row, up); }
  void cascade_row_text_edited(int row, const QString& text) {
    call(text_edited_handler, true, row, text);
  }
  void dismissed() { call(dismissed_handler); }

 private:
  template <class F, class... Args>
  static void call(const F& handler, Args&&... args) {
    if (!handler) return;
    // The local copy also keeps the captured state alive until the call returns, even if the
    // handler stored in the member is replaced meanwhile.
    F copy = handler;
    copy(std::forward<Args>(args)...);
  }
};

}  // namespace pane_ui
