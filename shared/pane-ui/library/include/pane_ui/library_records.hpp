// The rows the library window shows, written by the program: a component of the library
// (`ComponentRow`, one tile of the Components tab) and a look of the chosen component
// (`LookTileData`, one tile of its details). Plain records with ==, for `RecordListModel`, each
// field a role of the same name.
#pragma once

#include <QObject>
#include <QString>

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

}  // namespace pane_ui
