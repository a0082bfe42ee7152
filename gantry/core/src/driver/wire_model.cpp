// The defaults of the wire model interface and the tool-name helpers the wires share.
#include "gantry/core/driver/wire_model.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gantry_core::driver {
namespace {

constexpr std::size_t max_tool_name = 64;

// The code points of UTF-8 text; a byte that does not start a well-formed sequence counts as
// U+FFFD on its own.
std::vector<char32_t> code_points(std::string_view text) {
  // Built one element per decoded code point, so callers can count characters instead of bytes.
  // Both the name sanitizer and the hash read names through this.
  std::vector<char32_t> out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (b < 0x80) {
      len = 1;
      cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      len = 2;
      cp = b & 0x1F;
      min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3;
      cp = b & 0x0F;
      min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4;
      cp = b & 0x07;
      min = 0x10000;
    }
    // A length still at zero marks a byte that cannot lead a sequence, such as a stray
    // continuation byte. The bounds test comes first so that the loop below never reads past the
    // end of the text.
    bool ok = len != 0 && i + len <= text.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong forms, values above U+10FFFF and surrogates are turned down even when their bits
    // fit the pattern. The bytes C0 80 decode to 0, below the minimum 0x80, and so end up as two
    // U+FFFD.
    if (ok && len > 1 && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

std::string base36(std::uint32_t value) {
  if (value == 0) return "0";
  std::string out;
  while (value != 0) {
    // Digits come out lowest first, so each goes in at the front: 37 gives "1", then "11".
    out.insert(out.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[value % 36]);
    value /= 36;
  }
  return out;
}

}  // namespace

bool WireModel::uses_tools(const completion::CompletionRequest& request) const {
  // Tools may also arrive as raw JSON in the additional parameters, where an empty array counts as
  // no tools.
  if (!request.tools.empty()) return true;
  if (!request.additional_params || !request.additional_params->is_object()) return false;
  auto tools = request.additional_params->find("tools");
  return tools != request.additional_params->end() && tools->is_array() && !tools->empty();
}

json::Value WireModel::native_item_fields(const json::Value&) const {
  return json::Value::object();
}

std::string sanitize_tool_name(std::string_view name) {
  std::string out;
  std::size_t kept = 0;
  for (char32_t cp : code_points(name)) {
    // The limit counts code points, and each one yields a single ASCII character, so the result is
    // also at most 64 bytes. A letter such as é becomes one underscore, not two.
    if (kept == max_tool_name) break;
    const bool plain = (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') ||
                       (cp >= '0' && cp <= '9') || cp == '-' || cp == '_';
    out.push_back(plain ? static_cast<char>(cp) : '_');
    ++kept;
  }
  return out;
}

std::pair<std::uint32_t, std::uint32_t> cyrb53_halves(std::string_view name) {
  std::uint32_t h1 = 0xdeadbeefU;
  std::uint32_t h2 = 0x41c6ce57U;
  auto unit = [&](std::uint32_t ch) {
    h1 = (h1 ^ ch) * 2654435761U;
    h2 = (h2 ^ ch) * 1597334677U;
  };
  for (char32_t cp : code_points(name)) {
    // Code points above U+FFFF are hashed as their two UTF-16 units. U+1F600 leaves 0xF600 after
    // the subtraction and feeds in 0xD83D, then 0xDE00.
    if (cp >= 0x10000) {
      const char32_t v = cp - 0x10000;
      unit(0xD800 + (v >> 10));
      unit(0xDC00 + (v & 0x3FF));
    } else {
      unit(cp);
    }
  }
  // The final mixing depends on its order: the second half reads the first half after it has been
  // fully mixed. Unsigned 32-bit wraparound is part of the result.
  h1 = (h1 ^ (h1 >> 16)) * 2246822507U;
  h1 ^= (h2 ^ (h2 >> 13)) * 3266489909U;
  h2 = (h2 ^ (h2 >> 16)) * 2246822507U;
  h2 ^= (h1 ^ (h1 >> 13)) * 3266489909U;
  return {h1, h2};
}

std::string hashed_tool_name(std::string_view name) {
  const auto [first, second] = cyrb53_halves(name);
  // The second half is written first and neither half is padded, so the length varies, up to seven
  // digits for each half.
  return base36(second) + base36(first);
}

}  // namespace gantry_core::driver
