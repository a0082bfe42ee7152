#include "gantry/core/providers/openai/cut_pairs.h"

namespace gantry_core::providers::openai {
namespace {

// The value of the four hex digits at `at`, or none.
std::optional<unsigned> hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t k = at; k < at + 4; ++k) {
    const char c = text[k];
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
  }
  return value;
}

}  // namespace

std::optional<std::size_t> first_half_at_end(std::string_view payload, std::size_t open,
                                             std::size_t close) {
  const std::size_t start = close >= 6 ? close - 6 : 0;
  if (close < open + 7 || payload[start] != '\\' || payload[start + 1] != 'u') return std::nullopt;
  // The backslash begins an escape only after an even run of backslashes.
  std::size_t run = 0;
  while (start - run > open + 1 && payload[start - run - 1] == '\\')
    ++run;
  if (run % 2 != 0) return std::nullopt;
  const std::optional<unsigned> unit = hex4(payload, start + 2);
  if (!unit || *unit < 0xD800 || *unit > 0xDBFF) return std::nullopt;
  return start;
}

}  // namespace gantry_core::providers::openai
