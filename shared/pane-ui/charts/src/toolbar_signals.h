// The chart toolbar component's signals, received and handed to the program's handlers.
#pragma once

#include <QObject>
#include <QString>

#include <utility>

#include "pane_ui/chart_toolbar_window.h"

namespace pane_ui {

// Passes what happens in the toolbar component on to handlers that the program sets. connect_to()
// ties the signals of a root object to the slots here. Each slot hands its arguments unchanged to
// the handler of the same name through call(), so this class keeps no state besides the handlers.
// Handlers are looked up when a signal arrives, so they can be set or replaced before or after
// connecting.
class ToolbarSignals : public QObject {
  Q_OBJECT

 public:
  // These connections are matched by signature text at run time: a misspelt name or changed
  // parameter type still compiles, and Qt only warns and leaves that signal unconnected. Call this
  // once per root, since a second call would connect again and run each handler twice per signal.
  void connect_to(QObject* root) {
    connect(root, SIGNAL(toolbar_button_pressed(int, int, double)), this,
            SLOT(toolbar_button_pressed(int, int, double)));
    connect(root, SIGNAL(toolbar_button_part_pressed(int, int, bool)), this,
            SLOT(toolbar_button_part_pressed(int, int, bool)));
    connect(root, SIGNAL(menu_row_activated(int)), this, SLOT(menu_row_activated(int)));
    // The slot takes const QString& yet is named with QString here: Qt normalises signatures, so
    // both spellings match.
    connect(root, SIGNAL(menu_row_edited(int, QString)), this, SLOT(menu_row_edited(int, QString)));
    connect(root, SIGNAL(menu_row_hovered(int)), this, SLOT(menu_row_hovered(int)));
    connect(root, SIGNAL(menu_row_stepped(int, bool)), this, SLOT(menu_row_stepped(int, bool)));
    connect(root, SIGNAL(submenu_row_activated(int)), this, SLOT(submenu_row_activated(int)));
    connect(root, SIGNAL(submenu_row_edited(int, QString)), this,
            SLOT(submenu_row_edited(int, QString)));
    connect(root, SIGNAL(submenu_row_hovered(int)), this, SLOT(submenu_row_hovered(int)));
    connect(root, SIGNAL(submenu_row_stepped(int, bool)), this,
            SLOT(submenu_row_stepped(int, bool)));
    connect(root, SIGNAL(dismissed()), this, SLOT(dismissed()));
    connect(root, SIGNAL(annotate_choice_clicked(int)), this, SLOT(annotate_choice_clicked(int)));
    connect(root, SIGNAL(annotate_choice_hovered(int)), this, SLOT(annotate_choice_hovered(int)));
    connect(root, SIGNAL(annotation_row_hovered(int)), this, SLOT(annotation_row_hovered(int)));
    connect(root, SIGNAL(annotation_removed(int)), this, SLOT(annotation_removed(int)));
    connect(root, SIGNAL(preview_bar_clicked(int)), this, SLOT(preview_bar_clicked(int)));
    connect(root, SIGNAL(measure_chosen(int)), this, SLOT(measure_chosen(int)));
    connect(root, SIGNAL(same_scale(bool)), this, SLOT(same_scale(bool)));
    connect(root, SIGNAL(same_size()), this, SLOT(same_size()));
    connect(root, SIGNAL(align_plots()), this, SLOT(align_plots()));
  }

  // Public so that the owner can assign single members in place; a member left empty means its
  // signal is ignored.
  ToolbarWindowHandlers handlers;

 public Q_SLOTS:
  // From here on, a slot's name and parameter types must stay in step with its text in
  // connect_to().
  void toolbar_button_pressed(int group, int button, double x) {
    call(handlers.toolbar_button_pressed, group, button, x);
  }
  void toolbar_button_part_pressed(int group, int button, bool second) {
    call(handlers.toolbar_button_part_pressed, group, button, second);
  }
  void menu_row_activated(int row) { call(handlers.menu_row_activated, row); }
  void menu_row_edited(int row, const QString& value) {
    call(handlers.menu_row_edited, row, value);
  }
  void menu_row_hovered(int row) { call(handlers.menu_row_hovered, row); }
  void menu_row_stepped(int row, bool up) { call(handlers.menu_row_stepped, row, up); }
  void submenu_row_activated(int row) { call(handlers.submenu_row_activated, row); }
  void submenu_row_edited(int row, const QString& value) {
    call(handlers.submenu_row_edited, row, value);
  }
  void submenu_row_hovered(int row) { call(handlers.submenu_row_hovered, row); }
  void submenu_row_stepped(int row, bool up) { call(handlers.submenu_row_stepped, row, up); }
  void dismissed() { call(handlers.dismissed); }
  void annotate_choice_clicked(int row) { call(handlers.annotate_choice_clicked, row); }
  void annotate_choice_hovered(int row) { call(handlers.annotate_choice_hovered, row); }
  void annotation_row_hovered(int row) { call(handlers.annotation_row_hovered, row); }
  void annotation_removed(int row) { call(handlers.annotation_removed, row); }
  void preview_bar_clicked(int bar) { call(handlers.preview_bar_clicked, bar); }
  void measure_chosen(int index) { call(handlers.measure_chosen, index); }
  void same_scale(bool on) { call(handlers.same_scale, on); }
  void same_size() { call(handlers.same_size); }
  void align_plots() { call(handlers.align_plots); }

 private:
  // A handler is copied before it runs: it may replace itself or the window's other handlers.
  template <class F, class... Args>
  static void call(const F& handler, Args&&... args) {
    // Tested before copying, so a signal without a handler does nothing.
    if (!handler) return;
    // State that a handler holds by value changes in this copy alone and is gone at the next
    // signal; what must last has to be captured by reference or pointer.
    F copy = handler;
    copy(std::forward<Args>(args)...);
  }
};

}  // namespace pane_ui
