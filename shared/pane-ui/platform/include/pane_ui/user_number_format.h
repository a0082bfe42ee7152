// `UserNumberFormat`: the user's number format as the system gives it, for the markup's number
// inputs: the decimal separator they show a number with and read a typed one by.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

namespace pane_ui {

// The user's decimal separator (LOCALE_SDECIMAL of the user's locale); "." when the system
// doesn't answer it.
QString user_decimal_separator();

class UserNumberFormat : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QString decimal READ decimal CONSTANT)

 public:
  explicit UserNumberFormat(QObject* parent = nullptr)
      : QObject(parent), decimal_(user_decimal_separator()) {}
  QString decimal() const { return decimal_; }

 private:
  QString decimal_;
};

}  // namespace pane_ui
