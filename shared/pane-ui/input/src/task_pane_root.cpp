#include "pane_ui/task_pane_root.hpp"

namespace pane_ui {

TaskPaneRoot::TaskPaneRoot(QQuickItem* parent) : QQuickItem(parent) {
  set_attachments_ok(true);
}

void TaskPaneRoot::set_attachment_rows(QAbstractItemModel* rows) {
  if (attachment_rows_ == rows) return;
  if (attachment_rows_) disconnect(attachment_rows_, &QObject::destroyed, this, nullptr);
  attachment_rows_ = rows;
  if (rows != nullptr) {
    connect(rows, &QObject::destroyed, this, [this] { emit attachment_rows_changed(); });
  }
  emit attachment_rows_changed();
}

}  // namespace pane_ui
