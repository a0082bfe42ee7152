// The rows the library window shows, written by the program: a component of the library
// (`ComponentRow`, one tile of the Components tab) and a look of the chosen component
// (`LookTileData`, one tile of its details). Plain records with ==, for `RecordListModel`, each
// field a role of the same name.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace pane_ui {

struct ComponentRow {
  Q_GADGET
  Q_PROPERTY(QString preview MEMBER preview)
  Q_PROPERTY(QString description MEMBER description)
  Q_PROPERTY(QString name MEMBER name)

 public:
  // The picture's address ("image://..." of the window's image provider); empty: no picture.
  QString preview;
  QString description;
  QString name;

  friend bool operator==(const ComponentRow&, const ComponentRow&) = default;
};

struct LookTileData {
  Q_GADGET
  Q_PROPERTY(QString preview MEMBER preview)
  Q_PROPERTY(QString look_name MEMBER look_name)
  Q_PROPERTY(QString takes MEMBER takes)
  Q_PROPERTY(bool fits MEMBER fits)

 public:
  QString preview;
  QString look_name;
  // The item counts the look takes ("3 or 4"), shown when it does not fit the chosen count.
  QString takes;
  bool fits = true;

  friend bool operator==(const LookTileData&, const LookTileData&) = default;
};

// One colour role of the Colors & Styles tab: its name ("Primary"), the colour's text as the user or
// the template names it (empty: the template's own colour), the palette cell it is (-1: none),
// the colour itself and whether it follows the template.
struct ColorRoleRowData {
  Q_GADGET
  QML_VALUE_TYPE(colorRoleRowData)
  Q_PROPERTY(QString label MEMBER label)
  Q_PROPERTY(QString value MEMBER value)
  Q_PROPERTY(int palette_index MEMBER palette_index)
  Q_PROPERTY(QColor color MEMBER color)
  Q_PROPERTY(bool automatic MEMBER automatic)

 public:
  QString label;
  QString value;
  int palette_index = -1;
  QColor color;
  bool automatic = true;

  friend bool operator==(const ColorRoleRowData&, const ColorRoleRowData&) = default;
};

// The look the sample slide beside the tab is drawn in: the slide's background, the three accent
// roles, the text role, the corner radius in points, the shadow size 0 to 3 and filled panels or
// outlines.
struct PreviewLook {
  Q_GADGET
  QML_VALUE_TYPE(previewLook)
  Q_PROPERTY(QColor background MEMBER background)
  Q_PROPERTY(QColor accent_1 MEMBER accent_1)
  Q_PROPERTY(double corner_radius MEMBER corner_radius)
  Q_PROPERTY(QColor accent_2 MEMBER accent_2)
  Q_PROPERTY(int shadow MEMBER shadow)
  Q_PROPERTY(QColor accent_3 MEMBER accent_3)
  Q_PROPERTY(QColor text_color MEMBER text_color)
  Q_PROPERTY(bool filled_panels MEMBER filled_panels)

 public:
  QColor background{255, 255, 255};
  QColor accent_1{15, 107, 102};
  double corner_radius = 0;
  QColor accent_2{36, 36, 36};
  int shadow = 0;
  QColor accent_3{97, 97, 97};
  QColor text_color{36, 36, 36};
  bool filled_panels = false;

  friend bool operator==(const PreviewLook&, const PreviewLook&) = default;
};

// Builds the library's records for markup (galleries, tests) from plain objects, and the one
// colour mix the preview tints with.
class LibraryRecords : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;

  Q_INVOKABLE pane_ui::ColorRoleRowData color_role_row(const QVariantMap& fields) const;
  Q_INVOKABLE pane_ui::PreviewLook preview_look(const QVariantMap& fields) const;
  // A list model of role rows (owned by the caller's engine), one row per object of `rows`.
  Q_INVOKABLE QObject* color_role_rows(const QVariantList& rows) const;
  // `mix_colors` for markup.
  Q_INVOKABLE QColor mix(const QColor& a, const QColor& b, double weight) const;
};

// The preview's one colour mix: `weight` (held to 0 … 1) of `a` and the rest of `b`, the colour
// weight leaning towards the more opaque of the two as their alphas differ; every channel rounded
// to a whole 0 … 255 with exact halves rounded down.
QColor mix_colors(const QColor& a, const QColor& b, double weight);

}  // namespace pane_ui
