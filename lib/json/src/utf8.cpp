// UTF-8 checking, lossy copying and decoding over the one definition of a well-formed sequence.
#include "json/utf8.h"

#include <cstring>
#include <string>

namespace json::utf8 {

namespace {

// The length of the leading run of ASCII bytes, found a word at a time.
std::size_t ascii_run(const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    // The copy through memcpy lets the word be read at any alignment.
    std::memcpy(&word, p + i, 8);
    // The mask tests the top bit of all eight bytes at once. A hit says only that the word holds a
    // non-ASCII byte; the byte loop below then finds which one, so byte order does not matter, and
    // it also covers a tail shorter than eight bytes.
    if (word & 0x8080808080808080ull) break;
  }
  while (i < n && p[i] < 0x80)
    ++i;
  return i;
}

}  // namespace

bool is_valid(std::string_view bytes) {
  auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  for (;;) {
    i += ascii_run(p + i, n - i);
    if (i == n) return true;
    std::size_t bad;
    const std::size_t len = sequence(p + i, n - i, bad);
    if (len == 0) return false;
    i += len;
  }
}

void append_lossy(std::string& out, std::string_view bytes) {
  auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  // Start of the bytes not yet copied. Well-formed text only moves `i`, so a whole stretch goes
  // out in one append when an ill-formed sequence or the end is reached.
  std::size_t run = 0;
  for (;;) {
    i += ascii_run(p + i, n - i);
    if (i == n) break;
    std::size_t bad;
    const std::size_t len = sequence(p + i, n - i, bad);
    if (len > 0) {
      i += len;
      continue;
    }
    out.append(bytes.substr(run, i - run));
    out.append(replacement);
    i += bad;
    run = i;
  }
  out.append(bytes.substr(run));
}

// Requires `at` to be below text.size(), since the first byte is read unchecked. Moves `at` past
// what was read; an ill-formed sequence gives U+FFFD.
char32_t next_code_point(std::string_view text, std::size_t& at) {
  auto* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
  if (p[0] < 0x80) {
    ++at;
    return p[0];
  }
  std::size_t bad;
  const std::size_t len = sequence(p, text.size() - at, bad);
  if (len == 0) {
    at += bad;
    return 0xFFFD;
  }
  at += len;
  // The shift leaves the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
  // E2 82 AC gives 2, then 0x82, then 0x20AC.
  char32_t c = p[0] & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k)
    c = (c << 6) | (p[k] & 0x3F);
  return c;
}

void append_code_point(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The result is a view into `text`, so it lives no longer than those bytes.
std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t at = begin;
    if (!is_white_space(next_code_point(text, at))) break;
    begin = at;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
      --start;
    std::size_t at = start;
    // Decoding must also stop exactly at `end`. For the bytes 20 80 the step back lands on the
    // space, which decodes to one byte only, so the stray 80 and the space before it are kept.
    if (!is_white_space(next_code_point(text, at)) || at != end) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

// The limit counts code points, with an ill-formed sequence as one, and the notice comes on top of
// it.
std::string cut_to_characters(std::string_view text, std::size_t limit) {
  // Counting by bytes first: a text of at most `limit` bytes has at most as many characters.
  if (text.size() <= limit) return std::string(text);
  std::size_t at = 0;
  for (std::size_t taken = 0; taken < limit && at < text.size(); ++taken)
    (void)next_code_point(text, at);
  // More bytes than `limit` need not mean more characters: two 2-byte characters with a limit of 2
  // end here, uncut.
  if (at == text.size()) return std::string(text);
  std::size_t left = 0;
  for (std::size_t rest = at; rest < text.size(); ++left)
    (void)next_code_point(text, rest);
  std::string cut(text.substr(0, at));
  cut += "\n\n[cut here: ";
  cut += std::to_string(left);
  cut += " more characters left out]";
  return cut;
}

}  // namespace json::utf8
