// Records of the tool controls: an entry of the chart tools bar (ToolItemData), a row of a chart
// toolbar menu (ToolbarMenuEntry), a row of the "On the chart" list (OnChartItem) and an entry of
// the task pane's tool menu (ToolMenuEntry). Plain structs with ==, kept in RecordListModel<T> rows and read field by field
// from QML. Images are icon ids of the icon provider (`image://icon/<id>`), compared by id.
//
// QML cannot build a gadget itself: the `ToolRecords` singleton builds records from objects
// (`ToolRecords.tool_item({kind: 1, text: "Bold"})`, missing fields keep their defaults) and list
// models from arrays of such objects.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace pane_ui {

// One entry of the chart tools bar. kind: 1 flat button, 2 menu button, 3 colour button,
// 4 stepper, 5 dropdown field, 6 teal button, 7 divider, 8 heading.
struct ToolItemData {
  Q_GADGET
  QML_VALUE_TYPE(toolItemData)
  Q_PROPERTY(QString detail MEMBER detail)
  Q_PROPERTY(QString label MEMBER label)
  Q_PROPERTY(QString text MEMBER text)
  Q_PROPERTY(QString icon MEMBER icon)
  Q_PROPERTY(QColor color MEMBER color)
  Q_PROPERTY(int kind MEMBER kind)
  Q_PROPERTY(bool checked MEMBER checked)
  Q_PROPERTY(bool enabled MEMBER enabled)
  Q_PROPERTY(bool has_icon MEMBER has_icon)
  Q_PROPERTY(bool can_decrease MEMBER can_decrease)
  Q_PROPERTY(bool can_increase MEMBER can_increase)

 public:
  QString detail;
  QString label;
  QString text;
  QString icon;
  QColor color = QColor(0, 0, 0, 0);
  int kind = 0;
  bool checked = false;
  bool enabled = false;
  bool has_icon = false;
  bool can_decrease = false;
  bool can_increase = false;

  friend bool operator==(const ToolItemData&, const ToolItemData&) = default;
};

// One row of a chart toolbar menu: it ends in the side text, or in a switch while `alternate`.
struct ToolbarMenuEntry {
  Q_GADGET
  QML_VALUE_TYPE(toolbarMenuEntry)
  Q_PROPERTY(QString label MEMBER label)
  Q_PROPERTY(QString reason MEMBER reason)
  Q_PROPERTY(QString side_text MEMBER side_text)
  Q_PROPERTY(QString icon MEMBER icon)
  Q_PROPERTY(bool switch_on MEMBER switch_on)
  Q_PROPERTY(bool enabled MEMBER enabled)
  Q_PROPERTY(bool alternate MEMBER alternate)

 public:
  QString label;
  QString reason;
  QString side_text;
  QString icon;
  bool switch_on = false;
  bool enabled = false;
  bool alternate = false;

  friend bool operator==(const ToolbarMenuEntry&, const ToolbarMenuEntry&) = default;
};

// One row of the "On the chart" list.
struct OnChartItem {
  Q_GADGET
  QML_VALUE_TYPE(onChartItem)
  Q_PROPERTY(QString icon MEMBER icon)
  Q_PROPERTY(QString label MEMBER label)
  Q_PROPERTY(QString detail MEMBER detail)

 public:
  QString icon;
  QString label;
  QString detail;

  friend bool operator==(const OnChartItem&, const OnChartItem&) = default;
};

// One entry of the task pane's tool menu: its icon, the tool command a click runs, its text, and
// whether a separator line sits above it (the first entry of a group).
struct ToolMenuEntry {
  Q_GADGET
  QML_VALUE_TYPE(toolMenuEntry)
  Q_PROPERTY(QString icon MEMBER icon)
  Q_PROPERTY(QString command MEMBER command)
  Q_PROPERTY(QString label MEMBER label)
  Q_PROPERTY(bool separator_before MEMBER separator_before)

 public:
  QString icon;
  QString command;
  QString label;
  bool separator_before = false;

  friend bool operator==(const ToolMenuEntry&, const ToolMenuEntry&) = default;
};

// Builds the records above for markup (galleries, tests) from plain objects.
class ToolRecords : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;

  Q_INVOKABLE pane_ui::ToolItemData tool_item(const QVariantMap& fields) const;
  Q_INVOKABLE pane_ui::ToolbarMenuEntry toolbar_menu_entry(const QVariantMap& fields) const;
  Q_INVOKABLE pane_ui::OnChartItem on_chart_item(const QVariantMap& fields) const;
  Q_INVOKABLE pane_ui::ToolMenuEntry tool_menu_entry(const QVariantMap& fields) const;
  // List models of the records (owned by the caller's engine), one row per object of `rows`.
  Q_INVOKABLE QObject* tool_items(const QVariantList& rows) const;
  Q_INVOKABLE QObject* toolbar_menu_entries(const QVariantList& rows) const;
  Q_INVOKABLE QObject* on_chart_items(const QVariantList& rows) const;
  Q_INVOKABLE QObject* tool_menu_entries(const QVariantList& rows) const;
};

}  // namespace pane_ui
