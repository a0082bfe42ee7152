// TaskPaneRoot: the root item of the task pane window (TaskPaneWindow.qml is its body). The
// program writes the selection facts, the notice line and the attachments' summary here; the
// markup raises `run_tool_command` with a slide tool's command text.
#pragma once

#include <QAbstractItemModel>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "pane_ui/callback.hpp"
#include "pane_ui/global_property.hpp"

namespace pane_ui {

class TaskPaneRoot : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  using Self = TaskPaneRoot;
  // The page the pane shows (0 the chat).
  PANE_PROPERTY(int, current_page)
  // Files are being dragged over the pane.
  PANE_PROPERTY(bool, file_drag_over)
  // The selection's summary line ("3 shapes selected · reference: Title 1").
  PANE_PROPERTY(QString, status_text)
  PANE_PROPERTY(int, selected_count)
  PANE_PROPERTY(bool, selection_has_chart)
  // A transient notice; cleared 4 s after it was shown.
  PANE_PROPERTY(QString, notice_text)
  // The composer's attachments: their chips, and whether none of them is rejected.
  Q_PROPERTY(QAbstractItemModel* attachment_rows READ attachment_rows WRITE set_attachment_rows
                 NOTIFY attachment_rows_changed)
  PANE_PROPERTY(bool, attachments_ok)
  PANE_PROPERTY(int, attachment_problems)

 public:
  explicit TaskPaneRoot(QQuickItem* parent = nullptr);

  // The attachments' chips; a model destroyed while set reads as null.
  QAbstractItemModel* attachment_rows() const { return attachment_rows_; }
  void set_attachment_rows(QAbstractItemModel* rows);
  Q_SIGNAL void attachment_rows_changed();

  // A slide tool chosen in the pane, as its command text ("cvStackV").
  PANE_CALLBACK(run_tool_command, void, QString)

 private:
  QPointer<QAbstractItemModel> attachment_rows_;
};

}  // namespace pane_ui
