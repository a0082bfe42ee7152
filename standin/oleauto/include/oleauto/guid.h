// GUIDs in their registry form "{6FDCE58B-7FBF-4782-B933-566A1EE429F3}": compile-time literals,
// parsing and formatting, and the platform's string functions over them.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "oleauto/wintypes.h"

namespace oleauto {

namespace detail {
consteval std::uint32_t hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint32_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint32_t>(c - 'A' + 10);
  throw "not a hexadecimal digit in a GUID literal";
}
consteval std::uint32_t hex_field(std::string_view text, std::size_t at, std::size_t digits) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < digits; ++i)
    value = value * 16 + hex_value(text[at + i]);
  return value;
}
}  // namespace detail

// A GUID literal, with or without braces: guid("00020400-0000-0000-C000-000000000046").
// A malformed literal fails to compile.
consteval GUID guid(std::string_view text) {
  if (text.size() == 38) {
    if (text.front() != '{' || text.back() != '}') throw "GUID literal braces";
    text = text.substr(1, 36);
  }
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
      text[23] != '-') {
    throw "GUID literal layout";
  }
  GUID g{};
  g.Data1 = detail::hex_field(text, 0, 8);
  g.Data2 = static_cast<std::uint16_t>(detail::hex_field(text, 9, 4));
  g.Data3 = static_cast<std::uint16_t>(detail::hex_field(text, 14, 4));
  g.Data4[0] = static_cast<std::uint8_t>(detail::hex_field(text, 19, 2));
  g.Data4[1] = static_cast<std::uint8_t>(detail::hex_field(text, 21, 2));
  for (std::size_t i = 0; i < 6; ++i) {
    g.Data4[2 + i] = static_cast<std::uint8_t>(detail::hex_field(text, 24 + 2 * i, 2));
  }
  return g;
}

// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces optional, hex digits in either case).
std::optional<GUID> parse_guid(std::string_view text);
std::optional<GUID> parse_guid(std::u16string_view text);

// The registry form with braces and upper-case digits.
std::string format_guid(const GUID& g);
std::u16string format_guid_utf16(const GUID& g);

}  // namespace oleauto

inline constexpr GUID GUID_NULL{};
inline constexpr IID IID_NULL{};
inline constexpr CLSID CLSID_NULL{};

// Writes the registry form and its terminating zero into lpsz; answers the count of characters
// written including the zero (39), or 0 when cchMax is too small.
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
// The registry form with braces; CO_E_CLASSSTRING when the text is not a GUID.
HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
// As CLSIDFromString; E_INVALIDARG when the text is not a GUID.
HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid);

template <>
struct std::hash<GUID> {
  std::size_t operator()(const GUID& g) const noexcept {
    std::size_t h = g.Data1;
    h = h * 1000003u ^ g.Data2;
    h = h * 1000003u ^ g.Data3;
    for (auto b : g.Data4)
      h = h * 1000003u ^ b;
    return h;
  }
};
