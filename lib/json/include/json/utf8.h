// UTF-8 as the JSON layer checks it: one definition of a well-formed sequence, shared by the
// reader (which refuses anything else), the writer (which replaces anything else with U+FFFD)
// and every layer above that validates or decodes text.
//
// An ill-formed sequence is measured by its maximal subpart: the longest start of a well-formed
// sequence, or its first byte alone. Each such subpart stands for one U+FFFD, as the Unicode
// standard recommends and the WHATWG decoder does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace json::utf8 {

inline constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD

// The sequence starting at p[0], a byte of 0x80 or above, with `avail` bytes available: its
// length when well formed, else 0 with `bad` set to the length of its maximal subpart.
inline std::size_t sequence(const unsigned char* p, std::size_t avail, std::size_t& bad) {
  const unsigned char b = p[0];
  bad = 1;
  std::size_t need;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    if (b == 0xE0) lo = 0xA0;  // shorter forms are overlong
    if (b == 0xED) hi = 0x9F;  // beyond are the surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    if (b == 0xF0) lo = 0x90;  // overlong
    if (b == 0xF4) hi = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (k >= avail) {
      bad = k;
      return 0;
    }
    const unsigned char c = p[k];
    if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) {
      bad = k;
      return 0;
    }
  }
  return need + 1;
}

bool is_valid(std::string_view bytes);

// Appends the bytes with each maximal ill-formed subpart replaced by U+FFFD.
void append_lossy(std::string& out, std::string_view bytes);

// The code point at `at`, advancing past it; an ill-formed sequence decodes as U+FFFD and is
// passed over by its maximal subpart. `at` must be below the text's size.
char32_t next_code_point(std::string_view text, std::size_t& at);

void append_code_point(std::string& out, char32_t c);

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// `text` without the characters of the White_Space property at either end.
std::string_view trim_white_space(std::string_view text);

// A text kept to `limit` characters (code points, an ill-formed subpart counting as one): the
// text itself when it is no longer, else its first `limit` characters followed by the note
// "\n\n[cut here: N more characters left out]".
std::string cut_to_characters(std::string_view text, std::size_t limit);

}  // namespace json::utf8
