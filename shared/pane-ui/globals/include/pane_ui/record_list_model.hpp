// RecordListModel<T>: a list model over records (Q_GADGET structs with ==), one role per field
// named as the field, so a QML delegate reads `title`, `list_y` ... directly.
//
// Views repaint only what changed: set_row notifies only when the new record differs, naming the
// roles of the fields that differ (a record with a static `differing_fields(a, b)` answering
// property indices names them itself, and what it names is what counts as a difference); assign updates the differing rows in place when the row count
// holds, and resets the model once otherwise.
#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaProperty>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <concepts>

#include <optional>
#include <utility>
#include <vector>

namespace pane_ui {

// The part of every record model that QML sees: `count` and `get(row)`.
class RecordListModelBase : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY count_changed)

 public:
  using QAbstractListModel::QAbstractListModel;

  int count() const { return rowCount(); }
  // A copy of the row's record, or an undefined value past the last row.
  Q_INVOKABLE virtual QVariant get(int row) const = 0;
  // The row's record as held, without completing it (a record made in part leaves the rest as
  // it is): for a glance at its text.
  virtual QVariant peek(int row) const { return get(row); }

 Q_SIGNALS:
  void count_changed();
};

template <class T>
class RecordListModel : public RecordListModelBase {
 public:
  explicit RecordListModel(QObject* parent = nullptr) : RecordListModelBase(parent) {}
  explicit RecordListModel(std::vector<T> rows, QObject* parent = nullptr)
      : RecordListModelBase(parent), rows_(std::move(rows)) {
    count_pending();
  }

  // Every row, each completed first (see `completed`).
  const std::vector<T>& rows() const {
    if constexpr (completes<T>) {
      if (pending_ > 0) {
        for (T& record : rows_)
          T::complete(record);
        pending_ = 0;
      }
    }
    return rows_;
  }

  // A copy of row `row`, or nothing when there is no such row.
  std::optional<T> row(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return std::nullopt;
    return completed(row);
  }

  // Row `row` moved out, completed first, its place left to an empty record until `set_row`
  // fills it again (nothing is announced in between): a record that grows in place is then the
  // only holder of its lists. Nothing when there is no such row.
  std::optional<T> take_row(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return std::nullopt;
    T& record = completed(row);
    std::optional<T> taken(std::move(record));
    record = T{};
    return taken;
  }

  // Replaces row `row`; views hear of it only when the record differs. False past the last row.
  bool set_row(int row, T record) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return false;
    // Compared as held: a row not completed yet is not completed only to be replaced (a saved
    // chat opened over one of as many rows), and one replaced by an equal record stays as it is.
    T& current = rows_[static_cast<std::size_t>(row)];
    // A record that names its differing fields decides itself what counts as a change.
    if constexpr (!requires { T::differing_fields(current, record); }) {
      if (current == record) return true;
    }
    QList<int> roles = differing_roles(current, record);
    if constexpr (completes<T>) {
      pending_ -= current.pending() ? 1 : 0;
      pending_ += record.pending() ? 1 : 0;
    }
    current = std::move(record);
    if constexpr (requires { T::differing_fields(current, current); }) {
      if (roles.isEmpty()) return true;
    }
    Q_EMIT dataChanged(index(row), index(row), roles);
    return true;
  }

  void assign(std::vector<T> rows) {
    if (rows.size() != rows_.size()) {
      beginResetModel();
      rows_ = std::move(rows);
      count_pending();
      endResetModel();
      Q_EMIT count_changed();
      return;
    }
    for (std::size_t i = 0; i < rows.size(); ++i)
      set_row(static_cast<int>(i), std::move(rows[i]));
  }

  // A new list, announced as one reset even when it has as many rows as the old one: views
  // rebuild every row, and a count watcher sees the old count and then the new one, never 0 in
  // between.
  void reset(std::vector<T> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    count_pending();
    endResetModel();
    Q_EMIT count_changed();
  }

  void append(T record) {
    int at = static_cast<int>(rows_.size());
    beginInsertRows({}, at, at);
    if constexpr (completes<T>) pending_ += record.pending() ? 1 : 0;
    rows_.push_back(std::move(record));
    endInsertRows();
    Q_EMIT count_changed();
  }

  // Inserts before row `row` (at the end for the row count); false past it.
  bool insert(int row, T record) {
    if (row < 0 || row > static_cast<int>(rows_.size())) return false;
    beginInsertRows({}, row, row);
    if constexpr (completes<T>) pending_ += record.pending() ? 1 : 0;
    rows_.insert(rows_.begin() + row, std::move(record));
    endInsertRows();
    Q_EMIT count_changed();
    return true;
  }

  // Removes row `row`; false past the last row.
  bool remove(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return false;
    beginRemoveRows({}, row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
    Q_EMIT count_changed();
    return true;
  }

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    int field = role - first_role;
    const QMetaObject& meta = T::staticMetaObject;
    if (field < 0 || field >= meta.propertyCount()) return {};
    return meta.property(field).readOnGadget(&completed(index.row()));
  }

  QHash<int, QByteArray> roleNames() const override {
    QHash<int, QByteArray> names;
    const QMetaObject& meta = T::staticMetaObject;
    for (int i = 0; i < meta.propertyCount(); ++i)
      names.insert(first_role + i, meta.property(i).name());
    return names;
  }

  // The row as the views take it: a record with `static T viewed(const T&)` hands them that
  // (one that leaves out what they read elsewhere), any other a copy of itself.
  QVariant get(int row) const override {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
    if constexpr (requires(const T& r) {
                    { T::viewed(r) } -> std::same_as<T>;
                  }) {
      return QVariant::fromValue(T::viewed(completed(row)));
    } else {
      return QVariant::fromValue(completed(row));
    }
  }

  QVariant peek(int row) const override {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
    return QVariant::fromValue(rows_[static_cast<std::size_t>(row)]);
  }

 private:
  static constexpr int first_role = Qt::UserRole + 1;

  // A record that may leave part of itself to be made when it is first read (a saved chat's
  // rows far from its end) has `static bool complete(T&)`: the model completes each row as it
  // hands it out, and every row when the list is read whole.
  template <class R>
  static constexpr bool completes = requires(R& r) {
    { R::complete(r) } -> std::same_as<bool>;
    { r.pending() } -> std::same_as<bool>;
  };
  T& completed(int row) const {
    T& record = rows_[static_cast<std::size_t>(row)];
    if constexpr (completes<T>) {
      if (pending_ > 0 && T::complete(record)) --pending_;
    }
    return record;
  }
  void count_pending() {
    pending_ = 0;
    if constexpr (completes<T>) {
      for (const T& record : rows_)
        pending_ += record.pending() ? 1 : 0;
    }
  }

  static QList<int> differing_roles(const T& a, const T& b) {
    // A record whose fields are dear to read as variants names its differing fields itself.
    if constexpr (requires { T::differing_fields(a, b); }) {
      QList<int> roles;
      for (int field : T::differing_fields(a, b))
        roles.push_back(first_role + field);
      return roles;
    }
    QList<int> roles;
    const QMetaObject& meta = T::staticMetaObject;
    for (int i = 0; i < meta.propertyCount(); ++i) {
      QMetaProperty p = meta.property(i);
      if (p.readOnGadget(&a) != p.readOnGadget(&b)) roles.push_back(first_role + i);
    }
    return roles;
  }

  // Read through `completed`: a row is completed in place when first read.
  mutable std::vector<T> rows_;
  // Rows not completed yet.
  mutable std::size_t pending_ = 0;
};

// ---- records and models made for markup ----

// Writes into `record` (a gadget of the type `meta` describes) the fields that `fields` names by
// property name; other fields keep their values, and a value that does not convert to its
// field's type is left out, as is a read-only property.
void write_record_fields(const QMetaObject& meta, void* record, const QVariantMap& fields);

template <class T>
T record_from_fields(const QVariantMap& fields) {
  T record;
  write_record_fields(T::staticMetaObject, &record, fields);
  return record;
}

// Hands a model made for markup to the script engine, which deletes it with its last reference.
QObject* script_owned(RecordListModelBase* model);

template <class T>
QObject* script_owned_model(std::vector<T> records) {
  return script_owned(new RecordListModel<T>(std::move(records)));
}

// A script-owned model of the records that `rows` holds as field maps (record_from_fields).
template <class T>
QObject* script_owned_model_of(const QVariantList& rows) {
  std::vector<T> records;
  records.reserve(static_cast<std::size_t>(rows.size()));
  for (const QVariant& row : rows)
    records.push_back(record_from_fields<T>(row.toMap()));
  return script_owned_model(std::move(records));
}

}  // namespace pane_ui
