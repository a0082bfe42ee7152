// The record of one entry of a chart window's menu, the row type of the menu list's model, and a
// model of such records that markup can fill itself (galleries, tools).
//
// The program builds MenuEntry values and hands a menu list a RecordListModel<MenuEntry>; the
// markup reads fields and never writes a record. Icons are ids of the icon provider
// ("image://icon/<id>"), compared by id.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <array>

#include "pane_ui/record_list_model.hpp"

namespace pane_ui {

struct MenuEntry {
  Q_GADGET
  QML_VALUE_TYPE(menuEntry)
  Q_PROPERTY(QString font_family MEMBER font_family)
  Q_PROPERTY(QString label MEMBER label)
  Q_PROPERTY(QString unit MEMBER unit)
  Q_PROPERTY(QString value_text MEMBER value_text)
  Q_PROPERTY(QString icon MEMBER icon)
  Q_PROPERTY(QVariantList palette READ palette_list WRITE set_palette_list)
  Q_PROPERTY(int palette_count MEMBER palette_count)
  Q_PROPERTY(QColor color MEMBER color)
  Q_PROPERTY(bool value_error MEMBER value_error)
  Q_PROPERTY(bool current MEMBER current)
  Q_PROPERTY(bool value_active MEMBER value_active)
  Q_PROPERTY(bool enabled MEMBER enabled)
  Q_PROPERTY(bool has_value MEMBER has_value)
  Q_PROPERTY(bool has_icon MEMBER has_icon)
  Q_PROPERTY(bool has_swatch MEMBER has_swatch)
  Q_PROPERTY(bool separator_before MEMBER separator_before)
  Q_PROPERTY(bool has_stepper MEMBER has_stepper)
  Q_PROPERTY(bool has_arrow MEMBER has_arrow)
  Q_PROPERTY(bool editable MEMBER editable)

 public:
  QString font_family;
  QString label;
  QString unit;
  QString value_text;
  QString icon;  // an icon id of the provider, empty for none
  std::array<QColor, 5> palette{};
  int palette_count = 0;
  QColor color;
  bool value_error = false;
  bool current = false;
  bool value_active = false;
  bool enabled = false;
  bool has_value = false;
  bool has_icon = false;
  bool has_swatch = false;
  bool separator_before = false;
  bool has_stepper = false;
  bool has_arrow = false;
  bool editable = false;

  QVariantList palette_list() const;
  // Missing colours stay invalid (transparent); colours past the fifth are dropped.
  void set_palette_list(const QVariantList& colors);

  // A record from field names and values; unknown names are ignored.
  static MenuEntry from_map(const QVariantMap& fields);

  friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

// A list model of menu entries that markup can fill: `add({label: "Bold", enabled: true})`,
// `replace(2, {...})`, `clear()`. Replacing a row with an equal record notifies nothing.
class MenuEntryModel : public RecordListModel<MenuEntry> {
  Q_OBJECT
  QML_ELEMENT

 public:
  explicit MenuEntryModel(QObject* parent = nullptr) : RecordListModel<MenuEntry>(parent) {}

  Q_INVOKABLE void add(const QVariantMap& fields) { append(MenuEntry::from_map(fields)); }
  Q_INVOKABLE bool replace(int row, const QVariantMap& fields) {
    return set_row(row, MenuEntry::from_map(fields));
  }
  Q_INVOKABLE void clear() { assign({}); }
};

// Byte offsets of the program's text positions as the toolkit's UTF-16 positions, for markup.
class TextPositions : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;
  // The position of `byte_offset` in the UTF-8 form of `text`: below 1 the start, inside a
  // character the next character boundary, past the end the end.
  Q_INVOKABLE int forward_position(const QString& text, int byte_offset) const;
};

}  // namespace pane_ui
