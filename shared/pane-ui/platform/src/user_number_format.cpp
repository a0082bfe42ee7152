#include "pane_ui/user_number_format.h"

#include "oleauto/locale.h"

namespace pane_ui {

QString user_decimal_separator() {
  WCHAR buffer[LOCALE_NAME_MAX_LENGTH] = {};
  const int written =
      GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, buffer, LOCALE_NAME_MAX_LENGTH);
  if (written <= 1) return QStringLiteral(".");
  return QString::fromUtf16(buffer, written - 1);
}

}  // namespace pane_ui
