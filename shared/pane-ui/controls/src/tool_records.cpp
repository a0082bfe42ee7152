// The tool controls' records and their factories for markup.
#include "pane_ui/tool_records.hpp"

#include "pane_ui/record_list_model.hpp"

namespace pane_ui {

ToolItemData ToolRecords::tool_item(const QVariantMap& fields) const {
  return record_from_fields<ToolItemData>(fields);
}

ToolbarMenuEntry ToolRecords::toolbar_menu_entry(const QVariantMap& fields) const {
  return record_from_fields<ToolbarMenuEntry>(fields);
}

OnChartItem ToolRecords::on_chart_item(const QVariantMap& fields) const {
  return record_from_fields<OnChartItem>(fields);
}

ToolMenuEntry ToolRecords::tool_menu_entry(const QVariantMap& fields) const {
  return record_from_fields<ToolMenuEntry>(fields);
}

QObject* ToolRecords::tool_items(const QVariantList& rows) const {
  return script_owned_model_of<ToolItemData>(rows);
}

QObject* ToolRecords::toolbar_menu_entries(const QVariantList& rows) const {
  return script_owned_model_of<ToolbarMenuEntry>(rows);
}

QObject* ToolRecords::on_chart_items(const QVariantList& rows) const {
  return script_owned_model_of<OnChartItem>(rows);
}

QObject* ToolRecords::tool_menu_entries(const QVariantList& rows) const {
  return script_owned_model_of<ToolMenuEntry>(rows);
}

}  // namespace pane_ui
