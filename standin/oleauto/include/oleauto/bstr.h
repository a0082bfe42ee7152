// BSTR: length-prefixed UTF-16 text from the platform's one allocator, plus UTF-8 <-> UTF-16
// conversion and an owning `Bstr`.
//
// A BSTR points just past a 32-bit byte count and is followed by a 16-bit zero, so it can be read
// as a zero-terminated string and still hold embedded zeros. A null BSTR reads as empty.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "oleauto/automation_types.h"

BSTR SysAllocString(const OLECHAR* psz);
BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui);
// Byte-counted: copies len bytes of psz (when not null) and adds a 16-bit zero.
BSTR SysAllocStringByteLen(LPCSTR psz, UINT len);
INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz);
INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len);
void SysFreeString(BSTR bstrString);
UINT SysStringLen(BSTR pbstr);
UINT SysStringByteLen(BSTR bstr);

namespace oleauto {

// UTF-8 -> UTF-16; invalid UTF-8 sequences become U+FFFD.
std::u16string to_utf16(std::string_view text);
// UTF-16 -> UTF-8; unpaired surrogates become U+FFFD.
std::string to_utf8(std::u16string_view text);
std::string to_utf8(BSTR text);

// The text of a zero-terminated UTF-16 string up to its terminator (null is empty), without
// copying.
inline std::u16string_view zero_terminated(const OLECHAR* text) {
  return text == nullptr ? std::u16string_view{} : std::u16string_view(text);
}

// The text of a BSTR (null is empty), without copying.
inline std::u16string_view bstr_view(BSTR text) {
  return text == nullptr ? std::u16string_view{} : std::u16string_view(text, SysStringLen(text));
}

BSTR alloc_bstr(std::u16string_view text);
BSTR alloc_bstr(std::string_view utf8);
inline BSTR alloc_bstr(const char* utf8) {
  return alloc_bstr(std::string_view(utf8));
}

// BSTRs allocated and not yet freed, process-wide (for leak checks in tests).
std::int64_t live_bstr_count();

// An owned BSTR, freed when dropped.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::u16string_view text) : value_(alloc_bstr(text)) {}
  explicit Bstr(std::string_view utf8) : value_(alloc_bstr(utf8)) {}
  explicit Bstr(const char* utf8) : value_(alloc_bstr(std::string_view(utf8))) {}
  // Takes over a BSTR allocated elsewhere.
  static Bstr adopt(BSTR value) {
    Bstr b;
    b.value_ = value;
    return b;
  }
  Bstr(const Bstr& other) : value_(other.value_ ? alloc_bstr(other.view()) : nullptr) {}
  Bstr(Bstr&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
  Bstr& operator=(Bstr other) noexcept {
    std::swap(value_, other.value_);
    return *this;
  }
  ~Bstr() { SysFreeString(value_); }

  BSTR get() const { return value_; }
  // Frees the current text and answers the slot for an out-parameter.
  BSTR* put() {
    reset();
    return &value_;
  }
  BSTR detach() { return std::exchange(value_, nullptr); }
  void reset() { SysFreeString(std::exchange(value_, nullptr)); }

  std::u16string_view view() const { return bstr_view(value_); }
  std::string utf8() const { return to_utf8(view()); }
  UINT length() const { return SysStringLen(value_); }
  bool empty() const { return length() == 0; }

 private:
  BSTR value_ = nullptr;
};

}  // namespace oleauto
