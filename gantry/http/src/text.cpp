// The HTTP layer's byte-to-text helpers, over the one definition of well-formed UTF-8 that the
// JSON layer keeps (json/utf8.h).
#include "gantry/http/text.h"

#include "json/utf8.h"

namespace gantry_http {

bool is_valid_utf8(std::string_view bytes) {
  return json::utf8::is_valid(bytes);
}

void append_utf8_lossy(std::string& out, std::string_view bytes) {
  json::utf8::append_lossy(out, bytes);
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  json::utf8::append_lossy(out, bytes);
  return out;
}

bool is_unicode_white_space(char32_t c) {
  return json::utf8::is_white_space(c);
}

char32_t next_code_point(std::string_view utf8, std::size_t& at) {
  return json::utf8::next_code_point(utf8, at);
}

void append_utf8(std::string& out, char32_t c) {
  json::utf8::append_code_point(out, c);
}

bool is_blank(std::string_view utf8) {
  std::size_t at = 0;
  while (at < utf8.size()) {
    if (!json::utf8::is_white_space(json::utf8::next_code_point(utf8, at))) return false;
  }
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace gantry_http
