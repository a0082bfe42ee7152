// GUID text forms.
#include "oleauto/guid.h"

#include <cstdio>

#include "oleauto/bstr.h"
#include "oleauto/hresult.h"

namespace oleauto {
namespace {

// Converts GUIDs to and from their hexadecimal text in narrow and UTF-16 strings. Both parse_guid
// overloads share one template that reads digits through a helper returning -1 for non-hex
// characters, and it accepts the text with or without braces. The COM entry points require the
// braces and test the length themselves before parsing. Formatting goes through one narrow
// routine, whose ASCII result is widened for UTF-16 callers.
int hex_digit(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

template <class Char>
std::optional<GUID> parse(std::basic_string_view<Char> text) {
  if (text.size() == 38) {
    if (text.front() != '{' || text.back() != '}') return std::nullopt;
    text = text.substr(1, 36);
  }
  if (text.size() != 36) return std::nullopt;
  std::uint8_t bytes[16];
  std::size_t byte = 0;
  // The dash-separated groups have even lengths, so i + 1 stays inside a group, at most 35, and
  // the 32 digits fill the 16 bytes exactly.
  for (std::size_t i = 0; i < 36;) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    int high = hex_digit(static_cast<char32_t>(text[i]));
    int low = hex_digit(static_cast<char32_t>(text[i + 1]));
    if (high < 0 || low < 0) return std::nullopt;
    bytes[byte++] = static_cast<std::uint8_t>(high * 16 + low);
    i += 2;
  }
  GUID g{};
  // Text order is most significant byte first on any host: 0000033A gives bytes 00 00 03 3A and
  // Data1 0x33A.
  g.Data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
            (std::uint32_t{bytes[2]} << 8) | bytes[3];
  g.Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
  g.Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i)
    g.Data4[i] = bytes[8 + i];
  return g;
}

}  // namespace

std::optional<GUID> parse_guid(std::string_view text) {
  return parse(text);
}
std::optional<GUID> parse_guid(std::u16string_view text) {
  return parse(text);
}

std::string format_guid(const GUID& g) {
  // 38 characters and the terminator take 39 of the 40 bytes.
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buffer;
}

std::u16string format_guid_utf16(const GUID& g) {
  std::string text = format_guid(g);
  return std::u16string(text.begin(), text.end());
}

}  // namespace oleauto

int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
  // 39 counts the terminator; a smaller buffer is left untouched.
  if (lpsz == nullptr || cchMax < 39) return 0;
  std::u16string text = oleauto::format_guid_utf16(rguid);
  for (std::size_t i = 0; i < text.size(); ++i)
    lpsz[i] = text[i];
  lpsz[text.size()] = 0;
  return static_cast<int>(text.size() + 1);
}

HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
  if (pclsid == nullptr) return E_INVALIDARG;
  auto text = oleauto::zero_terminated(lpsz);
  // The registry form only: braces required.
  auto parsed = text.size() == 38 ? oleauto::parse_guid(text) : std::nullopt;
  if (!parsed) {
    *pclsid = CLSID_NULL;
    return CO_E_CLASSSTRING;
  }
  *pclsid = *parsed;
  return NOERROR;
}

HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid) {
  if (lpiid == nullptr) return E_INVALIDARG;
  auto text = oleauto::zero_terminated(lpsz);
  // The length test turns away the 36-character form that parse_guid would accept. Unlike
  // CLSIDFromString, bad text here gives E_INVALIDARG.
  auto parsed = text.size() == 38 ? oleauto::parse_guid(text) : std::nullopt;
  if (!parsed) {
    *lpiid = IID_NULL;
    return E_INVALIDARG;
  }
  *lpiid = *parsed;
  return S_OK;
}
