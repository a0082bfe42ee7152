// Small text helpers the chat's line and summary files share.
#pragma once

#include <string_view>

#include "json/utf8.h"

namespace corvella::agent::detail {

// `text` without Unicode white space at either end.
inline std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = at;
    const char32_t c = json::utf8::next_code_point(text, at);
    if (json::utf8::is_white_space(c)) continue;
    if (begin == text.size()) begin = start;
    end = at;
  }
  if (begin == text.size()) return {};
  return text.substr(begin, end - begin);
}

}  // namespace corvella::agent::detail
