#include "pane_ui/task_pane_root.hpp"

#include <QKeyEvent>
#include <QMetaObject>
#include <QVariant>

namespace pane_ui {

TaskPaneRoot::TaskPaneRoot(QQuickItem* parent) : PlaceRoot(parent) {
  set_attachments_ok(true);
  set_current_page(1);
  set_first_streaming_row(-1);
  set_follow_newest(true);
  set_status_text(QStringLiteral("No shapes selected"));
  focus_composer.set_handler([this] {
    if (composer_input_) composer_input_->forceActiveFocus(Qt::OtherFocusReason);
  });
}

void TaskPaneRoot::itemChange(ItemChange change, const ItemChangeData& value) {
  PlaceRoot::itemChange(change, value);
  if (change != ItemSceneChange) return;
  if (watched_window_) watched_window_->removeEventFilter(this);
  watched_window_ = value.window;
  if (watched_window_) watched_window_->installEventFilter(this);
}

bool TaskPaneRoot::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watched_window_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<const QKeyEvent*>(event);
    const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
    if (tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
      const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
      QVariant taken;
      if (QMetaObject::invokeMethod(this, "tab_step", Q_RETURN_ARG(QVariant, taken),
                                    Q_ARG(QVariant, forward)) &&
          taken.toBool()) {
        return true;
      }
    }
  }
  return PlaceRoot::eventFilter(watched, event);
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

void TaskPaneRoot::set_sheet_rows(QAbstractItemModel* rows) {
  if (sheet_rows_ == rows) return;
  sheet_rows_ = rows;
  emit sheet_rows_changed();
}

void TaskPaneRoot::set_chat_messages(QAbstractItemModel* rows) {
  if (chat_messages_ == rows) return;
  chat_messages_ = rows;
  emit chat_messages_changed();
}

void TaskPaneRoot::activate_sheet_entry(int row) {
  QAbstractItemModel* rows = sheet_rows_;
  if (rows == nullptr || row < 0 || row >= rows->rowCount()) return;
  const QModelIndex index = rows->index(row, 0);
  const QHash<int, QByteArray> roles = rows->roleNames();
  QString path;
  // The sheet shows an entry by the same roles, in the same order.
  for (const QByteArray& name :
       {QByteArrayLiteral("path"), QByteArrayLiteral("display"), QByteArrayLiteral("text")}) {
    const int role = roles.key(name, -1);
    if (role >= 0) path = rows->data(index, role).toString();
    if (!path.isEmpty()) break;
  }
  if (path.isEmpty()) return;
  open_file(path);
}

void TaskPaneRoot::set_composer_input(QQuickItem* input) {
  if (composer_input_ == input) return;
  composer_input_ = input;
  emit composer_input_changed();
}

}  // namespace pane_ui
