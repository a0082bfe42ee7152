// `UserNumberFormat`: the user's number format as the system gives it, for the markup's number
// inputs: the separators they show a number with, and the project's one reader of a typed
// number (`chart::parse_typed_number`) under them.
//
//   const number = UserNumberFormat.read(input.text);  // undefined: no number in that format
//   input.text = UserNumberFormat.text(1.25);           // "1,25" under de-DE and fr-FR
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QVariant>

namespace pane_ui {

// The format is read from the system at each call (LOCALE_SDECIMAL, LOCALE_STHOUSAND and
// LOCALE_SGROUPING of the user's locale; "." and "," in groups of three where it doesn't answer),
// so a field follows the user's settings as they are when a number is typed or shown.

class UserNumberFormat : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit UserNumberFormat(QObject* parent = nullptr) : QObject(parent) {}
  // The number a typed text is, read as one number in the user's format, or undefined for a
  // text that is none (empty, letters, "1.5" where "." groups thousands).
  Q_INVOKABLE QVariant read(const QString& text) const;
  // A number as the user's format writes it: its decimal separator the user's, no thousands
  // separators.
  Q_INVOKABLE QString text(double number) const;
};

}  // namespace pane_ui
