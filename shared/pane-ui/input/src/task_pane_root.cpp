#include "pane_ui/task_pane_root.hpp"

#include <QVariant>

#include <fmt/format.h>

#include "pane_ui/pane_wnd_proc.hpp"

namespace pane_ui {

TaskPaneRoot::TaskPaneRoot(QQuickItem* parent) : QQuickItem(parent) {
  set_attachments_ok(true);
  set_current_page(1);
  set_first_streaming_row(-1);
  set_follow_newest(true);
  set_status_text(QStringLiteral("No shapes selected"));
  focus_composer.set_handler([this] {
    if (composer_input_) composer_input_->forceActiveFocus(Qt::OtherFocusReason);
  });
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

void TaskPaneRoot::set_places(const QVariantList& places) {
  places_.clear();
  for (const QVariant& place : places) {
    if (auto* object = place.value<QObject*>()) places_.push_back(object);
  }
  request_update();
}

void TaskPaneRoot::request_update() {
  polish();
}

int TaskPaneRoot::update_places() {
  QStringList changes;
  // By index: creating one place may add places of its own to the list (never remove them).
  for (qsizetype i = 0; i < places_.size(); ++i) {
    QObject* place = places_[i];
    if (place == nullptr) continue;
    const bool wanted = place->property("condition").toBool();
    if (place->property("active").toBool() == wanted) continue;
    place->setProperty("active", wanted);
    changes.push_back((wanted ? QStringLiteral("+") : QStringLiteral("-")) + place->objectName());
  }
  if (!changes.isEmpty()) {
    last_pass_ = changes;
    emit places_updated(static_cast<int>(changes.size()));
  }
  return static_cast<int>(changes.size());
}

namespace {

int instances_of(const QObject& place) {
  return place.property("active").toBool() && place.property("item").value<QObject*>() != nullptr
             ? 1
             : 0;
}

}  // namespace

std::optional<int> TaskPaneRoot::place_instances(const QString& name) {
  for (const QPointer<QObject>& place : places_) {
    if (place != nullptr && place->objectName() == name) return instances_of(*place);
  }
  if (!unknown_places_logged_.contains(name)) {
    unknown_places_logged_.push_back(name);
    write_pane_log(fmt::format("pane: no place named \"{}\"", name.toStdString()));
  }
  return std::nullopt;
}

std::vector<PlaceEntry> TaskPaneRoot::places() const {
  std::vector<PlaceEntry> entries;
  entries.reserve(static_cast<std::size_t>(places_.size()));
  for (const QPointer<QObject>& place : places_) {
    if (place != nullptr) entries.push_back(PlaceEntry{place->objectName(), instances_of(*place)});
  }
  return entries;
}

void TaskPaneRoot::componentComplete() {
  QQuickItem::componentComplete();
  request_update();
}

void TaskPaneRoot::updatePolish() {
  update_places();
}

void TaskPaneRoot::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickItem::itemChange(change, value);
  if (change == ItemSceneChange && value.window != nullptr) request_update();
}

}  // namespace pane_ui
