// TaskPaneRoot: the root item of the task pane window (TaskPaneWindow.qml is its body). The
// program writes the selection facts, the notice line and the attachments' summary here; the
// markup raises `run_tool_command` with a slide tool's command text.
//
// The window's conditional sub-trees are `Place`s brought up to date by the update pass of
// `PlaceRoot`.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractItemModel>
#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include "pane_ui/box_layout.hpp"
#include "pane_ui/callback.hpp"
#include "pane_ui/global_property.hpp"
#include "pane_ui/place_root.hpp"

namespace pane_ui {

class TaskPaneRoot : public PlaceRoot {
  Q_OBJECT
  QML_ELEMENT
  using Self = TaskPaneRoot;
  // The page the pane shows: 0 Format, 1 Chat (the first), 2 Check.
  PANE_PROPERTY(int, current_page)
  // Files are being dragged over the pane.
  PANE_PROPERTY(bool, file_drag_over)
  // The selection's summary line ("3 shapes selected · reference: Title 1").
  PANE_PROPERTY(QString, status_text)
  PANE_PROPERTY(int, selected_count)
  PANE_PROPERTY(bool, selection_has_chart)
  // A transient notice; cleared 4 s after it was shown.
  PANE_PROPERTY(QString, notice_text)
  // The chat history's opening, 0 closed to 1 open, and whether the history is drawn at all.
  PANE_PROPERTY(double, history_progress)
  PANE_PROPERTY(bool, history_shown)
  // Where the chat history's row menu sits in its card.
  PANE_PROPERTY(double, menu_y)
  // The side sheet: open, and opened in the mode that can clear its list.
  PANE_PROPERTY(bool, sheet_open)
  PANE_PROPERTY(bool, show_remove_all)
  // The list the side sheet shows; the composer code holds it.
  Q_PROPERTY(
      QAbstractItemModel* sheet_rows READ sheet_rows WRITE set_sheet_rows NOTIFY sheet_rows_changed)
  // The composer's message input, which `focus_composer` gives the keyboard focus back to.
  Q_PROPERTY(QQuickItem* composer_input READ composer_input WRITE set_composer_input NOTIFY
                 composer_input_changed)
  // The composer's attachments: their chips, and whether none of them is rejected.
  Q_PROPERTY(QAbstractItemModel* attachment_rows READ attachment_rows WRITE set_attachment_rows
                 NOTIFY attachment_rows_changed)
  PANE_PROPERTY(bool, attachments_ok)
  PANE_PROPERTY(int, attachment_problems)
  // The chat's message rows (the chat view holds them; a model destroyed while set reads as
  // null), whether a turn or a compression runs, the first row of the running turn (-1: none;
  // the rows from it on are still streaming, the rows before it have settled), and whether the
  // message list follows its newest row (the list keeps it).
  Q_PROPERTY(QAbstractItemModel* chat_messages READ chat_messages WRITE set_chat_messages NOTIFY
                 chat_messages_changed)
  PANE_PROPERTY(bool, answer_running)
  PANE_PROPERTY(int, first_streaming_row)
  PANE_PROPERTY(bool, follow_newest)

 public:
  explicit TaskPaneRoot(QQuickItem* parent = nullptr);

  // The attachments' chips; a model destroyed while set reads as null.
  QAbstractItemModel* attachment_rows() const { return attachment_rows_; }
  void set_attachment_rows(QAbstractItemModel* rows);
  Q_SIGNAL void attachment_rows_changed();

  QAbstractItemModel* sheet_rows() const { return sheet_rows_; }
  void set_sheet_rows(QAbstractItemModel* rows);
  Q_SIGNAL void sheet_rows_changed();

  QAbstractItemModel* chat_messages() const { return chat_messages_; }
  void set_chat_messages(QAbstractItemModel* rows);
  Q_SIGNAL void chat_messages_changed();
  // Asks the message list to scroll to its end.
  Q_SIGNAL void scroll_messages_to_end();

  QQuickItem* composer_input() const { return composer_input_; }
  void set_composer_input(QQuickItem* input);
  Q_SIGNAL void composer_input_changed();

  // The window's size answer along `orientation` (its minimum, maximum and preferred size): the
  // frame's rows stacked as the window lays them out, the chat column standing for the body, the
  // notice banner measured at the width the column gets and the format strip beside it while they
  // exist. The window never asks for extra space: stretch 0 both ways.
  layout::Constraint size_constraint(Qt::Orientation orientation) const;
  // The parts of the frame the size answer reads, set once by the markup: `header_row`,
  // `update_row`, `status_row` (box rows), `notice` and `strip` (their places), `chat` (the chat
  // view, with its `composer_least_height`). A part that is missing counts as absent.
  Q_INVOKABLE void set_frame(const QVariantMap& parts);

  // A slide tool chosen in the pane, as its command text ("cvStackV").
  PANE_CALLBACK(run_tool_command, void, QString)
  // Gives the keyboard focus back to the composer's message input; the window installs the
  // handler that does so, the program may replace it.
  PANE_CALLBACK(focus_composer, void)
  // Empties the side sheet's list (the composer code handles it).
  PANE_CALLBACK(clear_sheet_list, void)

  // The chat column's events, passed on unchanged for the pane logic to handle; without a
  // handler nothing happens and a flag answers false.
  PANE_CALLBACK(copy_message, void, int)
  PANE_CALLBACK(new_chat, void)
  PANE_CALLBACK(toggle_line, void, int)
  // Also raised by an entry of the side sheet, with the entry's path.
  PANE_CALLBACK(open_file, void, QString)
  PANE_CALLBACK(open_link, void, QString)
  // True when the program took the paste (files on the clipboard), false to paste text.
  PANE_CALLBACK(paste, bool)
  PANE_CALLBACK(notice_action, void, int)
  // True when the message was taken and the composer may clear.
  PANE_CALLBACK(send_message, bool, QString)
  PANE_CALLBACK(stop_answer, void)
  PANE_CALLBACK(remove_attachment, void, int)

  // An entry of the side sheet chosen: `open_file` with the entry's path (its "path" role, else
  // its first text). A row the list does not have, or one without a text, raises nothing: an
  // empty path would reach the shell's "open".
  Q_INVOKABLE void activate_sheet_entry(int row);

 protected:
  // Watches the window's key presses for Tab and Shift+Tab (see `eventFilter`).
  void itemChange(ItemChange change, const ItemChangeData& value) override;
  // Tab and Shift+Tab reach the window before its focused item, which would move the focus
  // along the whole window's chain (to the page behind an open layer) or, in the composer, not
  // at all: the markup's `tab_step(forward)` moves it round the page or the layer on top.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QQuickWindow> watched_window_;
  QPointer<QAbstractItemModel> attachment_rows_;
  QPointer<QAbstractItemModel> sheet_rows_;
  QPointer<QAbstractItemModel> chat_messages_;
  QPointer<QQuickItem> composer_input_;
  struct FrameParts {
    QPointer<QQuickItem> header_row;
    QPointer<QQuickItem> update_row;
    QPointer<QQuickItem> status_row;
    QPointer<QQuickItem> notice;
    QPointer<QQuickItem> strip;
    QPointer<QQuickItem> chat;
  };
  FrameParts frame_;
};

}  // namespace pane_ui
