// ASCII letter case: the one comparison the program makes without case (theme colour names,
// number words of command strings, file paths the way the file system compares them, the object
// model's member names). Only A to Z fold to a to z; every other byte compares as it is.
#pragma once

#include <cstddef>
#include <string_view>

namespace corvella::core {

constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace corvella::core
