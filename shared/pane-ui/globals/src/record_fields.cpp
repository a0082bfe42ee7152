// Records and models made for markup: the field maps that markup hands over written into
// records, and the models handed back to the script engine.
#include <QMetaProperty>
#include <QQmlEngine>

#include "pane_ui/record_list_model.hpp"

namespace pane_ui {

void write_record_fields(const QMetaObject& meta, void* record, const QVariantMap& fields) {
  for (int i = 0; i < meta.propertyCount(); ++i) {
    const QMetaProperty property = meta.property(i);
    if (!property.isWritable()) continue;
    const auto found = fields.constFind(QString::fromLatin1(property.name()));
    if (found == fields.constEnd()) continue;
    QVariant value = *found;
    if (!value.convert(property.metaType())) continue;
    property.writeOnGadget(record, value);
  }
}

QObject* script_owned(RecordListModelBase* model) {
  QQmlEngine::setObjectOwnership(model, QQmlEngine::JavaScriptOwnership);
  return model;
}

}  // namespace pane_ui
