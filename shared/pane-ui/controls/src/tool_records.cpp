// The tool controls' records and their factories for markup.
#include "pane_ui/tool_records.hpp"

#include <QMetaProperty>
#include <QQmlEngine>

#include <vector>

#include "pane_ui/record_list_model.hpp"

namespace pane_ui {
namespace {

// A record with the fields `fields` names (by the record's field names); other fields keep their
// defaults, and a value that does not convert to its field's type is left out.
template <class T>
T record_from(const QVariantMap& fields) {
  T record;
  const QMetaObject& meta = T::staticMetaObject;
  for (int i = 0; i < meta.propertyCount(); ++i) {
    const QMetaProperty property = meta.property(i);
    auto found = fields.constFind(QString::fromLatin1(property.name()));
    if (found == fields.constEnd()) continue;
    QVariant value = *found;
    if (!value.convert(property.metaType())) continue;
    property.writeOnGadget(&record, value);
  }
  return record;
}

template <class T>
QObject* model_from(const QVariantList& rows) {
  std::vector<T> records;
  records.reserve(static_cast<std::size_t>(rows.size()));
  for (const QVariant& row : rows)
    records.push_back(record_from<T>(row.toMap()));
  auto* model = new RecordListModel<T>(std::move(records));
  QQmlEngine::setObjectOwnership(model, QQmlEngine::JavaScriptOwnership);
  return model;
}

}  // namespace

ToolItemData ToolRecords::tool_item(const QVariantMap& fields) const {
  return record_from<ToolItemData>(fields);
}

ToolbarMenuEntry ToolRecords::toolbar_menu_entry(const QVariantMap& fields) const {
  return record_from<ToolbarMenuEntry>(fields);
}

OnChartItem ToolRecords::on_chart_item(const QVariantMap& fields) const {
  return record_from<OnChartItem>(fields);
}

ToolMenuEntry ToolRecords::tool_menu_entry(const QVariantMap& fields) const {
  return record_from<ToolMenuEntry>(fields);
}

QObject* ToolRecords::tool_items(const QVariantList& rows) const {
  return model_from<ToolItemData>(rows);
}

QObject* ToolRecords::toolbar_menu_entries(const QVariantList& rows) const {
  return model_from<ToolbarMenuEntry>(rows);
}

QObject* ToolRecords::on_chart_items(const QVariantList& rows) const {
  return model_from<OnChartItem>(rows);
}

QObject* ToolRecords::tool_menu_entries(const QVariantList& rows) const {
  return model_from<ToolMenuEntry>(rows);
}

}  // namespace pane_ui
