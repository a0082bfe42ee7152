// Texts from outside made fit for XML: control characters and ill-formed UTF-8.
#include "chart/clean_text.h"

#include <cstddef>
#include <cstdint>

namespace chart {

namespace {

// Checks texts for bytes that XML cannot carry and repairs the ones that have them. Both the test
// and the repair walk the bytes with the same sequence reader, so they agree on what is well
// formed. A repaired text has its ill-formed parts replaced by U+FFFD and its unusable control
// characters dropped.
constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed UTF-8 sequence at `at`, or 0 with `bad` set to the length of its
// maximal ill-formed subpart (at least 1).
std::size_t sequence_at(std::string_view text, std::size_t at, std::size_t& bad) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(at);
  std::size_t length = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // The second byte has a narrower range after some leads: E0 80 would be an overlong form, and
    // F4 90 would pass U+10FFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    bad = 1;
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (at + k >= text.size()) {
      // A text ending in E2 82 fails at the third byte with `bad` at 2, so both bytes become one
      // replacement character.
      bad = k;
      return 0;
    }
    const std::uint8_t next = byte(at + k);
    const std::uint8_t from = k == 1 ? low : 0x80;
    const std::uint8_t to = k == 1 ? high : 0xBF;
    if (next < from || next > to) {
      bad = k;
      return 0;
    }
  }
  // U+FFFE and U+FFFF are not characters XML allows.
  if (length == 3 && lead == 0xEF && byte(at + 1) == 0xBF && byte(at + 2) >= 0xBE) {
    bad = 3;
    return 0;
  }
  return length;
}

bool kept_control(char c) {
  return c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

bool is_clean_text(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto c = static_cast<std::uint8_t>(text[at]);
    if (c < 0x80) {
      if (c < 0x20 && !kept_control(text[at])) return false;
      ++at;
      continue;
    }
    std::size_t bad = 0;
    const std::size_t length = sequence_at(text, at, bad);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string clean_text(std::string_view text) {
  // A text that passes is copied unchanged, so the rebuilding below runs only where something must
  // change.
  if (is_clean_text(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    if (static_cast<std::uint8_t>(c) < 0x80) {
      // A vertical tab becomes a line break; other control characters vanish.
      if (c == '\v')
        out += '\n';
      else if (static_cast<std::uint8_t>(c) >= 0x20 || kept_control(c))
        out += c;
      ++at;
      continue;
    }
    std::size_t bad = 0;
    const std::size_t length = sequence_at(text, at, bad);
    if (length == 0) {
      out += replacement;
      // `bad` is at least 1 here, so the loop always advances.
      at += bad;
    } else {
      out.append(text.substr(at, length));
      at += length;
    }
  }
  return out;
}

}  // namespace chart
