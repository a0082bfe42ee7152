// Byte offsets against UTF-16 positions.
#include "pane_ui/text_offsets.h"

#include <algorithm>

namespace pane_ui {

namespace {

// Length of the UTF-8 sequence that starts with `lead` and whether it is well formed at `at`.
std::size_t sequence_length(std::string_view utf8, std::size_t at) {
  const auto lead = static_cast<unsigned char>(utf8[at]);
  // Stays 1 for ASCII and for bytes that can't lead a sequence, so the caller's loop moves on even
  // over malformed input.
  std::size_t length = 1;
  if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  } else if (lead >= 0xE0) {
    // 0xF5 and above also reach this branch and count as single bytes.
    length = lead <= 0xEF ? 3 : 1;
  } else if (lead >= 0xC2) {
    length = 2;
  }
  if (at + length > utf8.size()) return 1;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(utf8[at + i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

}  // namespace

// An offset inside a sequence gives the position where it starts, and one past the end gives the
// full length: in "a€b" (1, 3 and 1 bytes), offsets 1 to 3 give 1 and offset 4 gives 2.
qsizetype utf16_position(std::string_view utf8, std::size_t byte_offset) {
  qsizetype position = 0;
  std::size_t at = 0;
  while (at < utf8.size()) {
    const std::size_t length = sequence_length(utf8, at);
    if (byte_offset < at + length) return position;
    position += length == 4 ? 2 : 1;
    at += length;
  }
  return position;
}

std::size_t utf8_offset(const QString& text, qsizetype position) {
  position = std::clamp<qsizetype>(position, 0, text.size());
  std::size_t bytes = 0;
  for (qsizetype i = 0; i < position; ++i) {
    const char16_t unit = text[i].unicode();
    if (QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
        QChar::isLowSurrogate(text[i + 1].unicode())) {
      if (i + 1 == position) break;  // inside the pair: its start
      bytes += 4;
      ++i;
    } else if (unit < 0x80) {
      bytes += 1;
    } else if (unit < 0x800) {
      bytes += 2;
    } else {
      // An unpaired surrogate lands here too, at three bytes, the size of U+FFFD in UTF-8.
      bytes += 3;
    }
  }
  return bytes;
}

}  // namespace pane_ui
