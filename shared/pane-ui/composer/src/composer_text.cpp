/*
 * Steps through UTF-8 by byte offset and builds counting, trimming and white space tests on those
 * steps. next_char decides where a character ends; previous_char checks its backward guess against
 * it, and char_at decodes the span it gives. Malformed bytes count as one character each, so a
 * walk over bad input still moves on and ends. The functions share no state, and the views they
 * return point into the caller's text, which must outlive them.
 */
#include "composer_text.hpp"

#include <QString>

namespace pane_ui::composer_text {
namespace {

// Continuation bytes have 10 as their top bits: 0xA9 gives 0x80 and matches, the lead byte 0xC3
// gives 0xC0 and does not.
bool continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

}  // namespace

bool on_boundary(std::string_view text, std::size_t at) {
  if (at == 0 || at == text.size()) return true;
  if (at > text.size()) return false;
  return !continuation(static_cast<unsigned char>(text[at]));
}

std::size_t previous_char(std::string_view text, std::size_t at) {
  if (at > text.size()) at = text.size();
  if (at == 0) return 0;
  std::size_t start = at - 1;
  // A character is at most four bytes: a longer run of continuation bytes is malformed and each
  // byte counts on its own.
  std::size_t steps = 0;
  while (start > 0 && continuation(static_cast<unsigned char>(text[start])) && steps < 3) {
    --start;
    ++steps;
  }
  if (continuation(static_cast<unsigned char>(text[start]))) return at - 1;
  // The guess holds only if the character ends exactly at the offset. In C3 A9 80 with at = 3, the
  // walk back reaches 0, but next_char(0) is 2, so the stray last byte stands alone and 2 is
  // returned.
  return next_char(text, start) == at ? start : at - 1;
}

// Below the text's end the result is always greater than the offset given, which the loops here
// rely on to finish.
std::size_t next_char(std::string_view text, std::size_t at) {
  if (at >= text.size()) return text.size();
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 1;
  if (lead >= 0xF0 && lead < 0xF8) {
    length = 4;
  } else if (lead >= 0xE0) {
    // Bytes from 0xF8 up also land here and get length 1, as no character starts with them.
    length = lead < 0xF0 ? 3 : 1;
  } else if (lead >= 0xC0) {
    length = 2;
  }
  std::size_t end = at + 1;
  while (end < text.size() && end < at + length &&
         continuation(static_cast<unsigned char>(text[end])))
    ++end;
  // A sequence cut short, such as E2 82 at the end, advances by one byte only.
  return end - at == length ? end : at + 1;
}

char32_t char_at(std::string_view text, std::size_t at) {
  if (at >= text.size()) return 0;
  const std::size_t end = next_char(text, at);
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = end - at;
  if (length == 1) return lead < 0x80 ? lead : 0xFFFD;
  // The mask strips the length bits from the lead byte, then each further byte adds six bits: E2
  // 82 AC goes 0x2, 0x82, 0x20AC.
  char32_t c = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (std::size_t i = at + 1; i < end; ++i)
    c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  return c;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); at = next_char(text, at))
    ++count;
  return count;
}

std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < count && at < text.size(); ++i)
    at = next_char(text, at);
  return text.substr(0, at);
}

// Text of white space alone gives an empty view. No-break spaces are trimmed too, as
// is_white_space includes 0xA0.
std::string_view trim(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && is_white_space(char_at(text, start)))
    start = next_char(text, start);
  std::size_t end = text.size();
  while (end > start) {
    const std::size_t before = previous_char(text, end);
    if (!is_white_space(char_at(text, before))) break;
    end = before;
  }
  return text.substr(start, end - start);
}

bool has_white_space(std::string_view text) {
  for (std::size_t at = 0; at < text.size(); at = next_char(text, at)) {
    if (is_white_space(char_at(text, at))) return true;
  }
  return false;
}

// Lower-casing can change the byte length, so offsets into the original may not fit the result.
std::string lower(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
      .toLower()
      .toStdString();
}

}  // namespace pane_ui::composer_text
