// The keys beneath the key texts. The windows name keys by text (14.113's table: U+000A for
// Return, U+F700 for Up, a lower-case letter for Ctrl with a letter...); the toolkit names them
// by Qt key codes with an event text. This is the one mapping between the two.
#pragma once

#include <QString>

#include <optional>
#include <string_view>

namespace pane_ui {

struct QtKey {
  int key = 0;   // Qt::Key
  QString text;  // the event's text ("\r" for Return, empty for modifiers and arrows)
  Qt::KeyboardModifier modifier = Qt::NoModifier;  // the modifier the key itself is
  bool operator==(const QtKey&) const = default;
};

// None for an empty text or one of more than one character.
std::optional<QtKey> qt_key_for_text(const QString& key_text);
// The Qt key of a typed character (its upper-case Latin-1 code, or Qt::Key_unknown).
int qt_key_for_char(char32_t code_point);

// A text from outside (a clipboard's, a drop's, a typed character's) as the toolkit's string,
// unit for unit: the toolkit's own conversions from UTF-16 and UTF-32 read a leading U+FEFF as a
// byte order mark and drop it, where it is the text's first character.
QString text_as_given(std::u16string_view units);
QString text_as_given(char32_t code_point);

}  // namespace pane_ui
