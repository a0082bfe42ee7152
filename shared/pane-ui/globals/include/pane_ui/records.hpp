// Records the globals hand between the program and the markup: plain structs with ==, readable
// field by field from QML. Qt 6.4 cannot build a gadget from a JavaScript object, so QML receives
// records as arguments and builds them through factories such as ColorTools.choice(...).
#pragma once

#include <QColor>
#include <QMetaType>
#include <QObject>
#include <QString>

namespace pane_ui {

// A colour the strip applies: kind 0 no colour, 1 a theme colour (theme index 1 "Dark 1" ... 10
// "Accent 6" with a shade), 2 an explicit colour.
struct ColorChoice {
  Q_GADGET
  Q_PROPERTY(int kind MEMBER kind)
  Q_PROPERTY(QColor color MEMBER color)
  Q_PROPERTY(int shade MEMBER shade)
  Q_PROPERTY(int theme MEMBER theme)

 public:
  int kind = 0;
  QColor color = QColor(0, 0, 0, 0);
  int shade = 0;
  int theme = 0;

  friend bool operator==(const ColorChoice&, const ColorChoice&) = default;
};

// One finding of the template check, a row of TemplateCheck.findings.
struct TemplateFinding {
  Q_GADGET
  Q_PROPERTY(QString detail MEMBER detail)
  Q_PROPERTY(QString title MEMBER title)
  Q_PROPERTY(QString aside MEMBER aside)
  Q_PROPERTY(int number MEMBER number)
  Q_PROPERTY(bool fixable MEMBER fixable)
  Q_PROPERTY(bool fixed MEMBER fixed)

 public:
  QString detail;
  QString title;
  QString aside;
  int number = 0;
  bool fixable = false;
  bool fixed = false;

  friend bool operator==(const TemplateFinding&, const TemplateFinding&) = default;
};

// One saved chat, a row of ChatList.rows. list_y and starts_group come from place_saved_chats.
struct SavedChat {
  Q_GADGET
  Q_PROPERTY(QString subtitle MEMBER subtitle)
  Q_PROPERTY(QString group MEMBER group)
  Q_PROPERTY(QString id MEMBER id)
  Q_PROPERTY(QString title MEMBER title)
  Q_PROPERTY(float list_y MEMBER list_y)
  Q_PROPERTY(bool starts_group MEMBER starts_group)
  Q_PROPERTY(bool is_current MEMBER is_current)

 public:
  QString subtitle;
  QString group;
  QString id;
  QString title;
  float list_y = 0.0f;
  bool starts_group = false;
  bool is_current = false;

  friend bool operator==(const SavedChat&, const SavedChat&) = default;
};

// What a text-changing callback of the composer answers: when `changed`, the input takes `text`
// and puts its caret at `caret` (a byte offset into the UTF-8 form of `text`); otherwise the input
// keeps its own text and caret.
struct ComposerEdit {
  Q_GADGET
  Q_PROPERTY(QString text MEMBER text)
  Q_PROPERTY(int caret MEMBER caret)
  Q_PROPERTY(bool changed MEMBER changed)

 public:
  QString text;
  int caret = 0;
  bool changed = false;

  friend bool operator==(const ComposerEdit&, const ComposerEdit&) = default;
};

// One row of the composer's menu (`ComposerState.menu_rows`), filled by the composer's program
// side. `kind` 0 entry, 1 section heading (its `label` is the heading), 2 separator, 3 back entry
// (leads back from a sub-list). `icon` is an icon id ("fluent/cloud") the icon provider draws.
// `value` is carried with the row and shown by none: it is the chip's text when the row inserts
// a chip.
struct ComposerMenuItem {
  Q_GADGET
  Q_PROPERTY(QString value MEMBER value)
  Q_PROPERTY(QString detail MEMBER detail)
  Q_PROPERTY(QString label MEMBER label)
  Q_PROPERTY(QString icon MEMBER icon)
  Q_PROPERTY(int kind MEMBER kind)
  Q_PROPERTY(bool checked MEMBER checked)
  Q_PROPERTY(bool enabled MEMBER enabled)
  Q_PROPERTY(bool has_submenu MEMBER has_submenu)

 public:
  QString value;
  QString detail;
  QString label;
  QString icon;
  int kind = 0;
  bool checked = false;
  bool enabled = false;
  bool has_submenu = false;

  friend bool operator==(const ComposerMenuItem&, const ComposerMenuItem&) = default;
};

// One chip of the composer's text (`ComposerState.chip_rows`): the chip stands over `span` U+00A0
// characters starting at byte `position` of the UTF-8 text. `icon` is an icon id, `hint` the text
// of its hover bubble (none when empty), `state` 0 normal, 1 busy (a download running), 2 failed.
struct ComposerChipRow {
  Q_GADGET
  Q_PROPERTY(QString icon MEMBER icon)
  Q_PROPERTY(QString label MEMBER label)
  Q_PROPERTY(QString hint MEMBER hint)
  Q_PROPERTY(int span MEMBER span)
  Q_PROPERTY(int position MEMBER position)
  Q_PROPERTY(int state MEMBER state)

 public:
  QString icon;
  QString label;
  QString hint;
  int span = 0;
  int position = 0;
  int state = 0;

  friend bool operator==(const ComposerChipRow&, const ComposerChipRow&) = default;
};

}  // namespace pane_ui
