// BSTR allocation (one allocator for the whole process: both sides of an in-process server
// free each other's strings) and UTF-8 <-> UTF-16 conversion.
#include "oleauto/bstr.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace oleauto {
namespace {

// Allocates and frees length-prefixed strings and converts text between UTF-8 and UTF-16. The Sys
// allocation functions all end in allocate, which puts the byte length in front of the text and
// hands out a pointer past it; SysFreeString and SysStringByteLen step back over that prefix
// through bstr_block. The reallocation calls build the new string before they free the old one. A
// shared atomic counter goes up per block and down per free, so live_bstr_count shows how many
// strings are still held.
std::atomic<std::int64_t> live_bstrs{0};

// Byte length, then the text, then a 16-bit zero; answers the text pointer.
BSTR allocate(UINT byte_length) {
  // The margin keeps prefix, text and terminator within 32 bits of size. Three UTF-16 units are 6
  // bytes: a 12-byte block with 6 in the prefix, text at offset 4 and zeros at offsets 10 and 11.
  if (byte_length > std::numeric_limits<UINT>::max() - 8) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(sizeof(std::uint32_t) + byte_length + 2));
  if (block == nullptr) return nullptr;
  std::uint32_t length = byte_length;
  std::memcpy(block, &length, sizeof length);
  block[sizeof length + byte_length] = 0;
  block[sizeof length + byte_length + 1] = 0;
  // An odd byte length leaves one byte before the zero; keep it zero too.
  ++live_bstrs;
  return reinterpret_cast<BSTR>(block + sizeof length);
}

unsigned char* bstr_block(BSTR text) {
  return reinterpret_cast<unsigned char*>(text) - sizeof(std::uint32_t);
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // U+20AC gives 0x20AC >> 12 = 2, so E2, then 82 and AC.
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

}  // namespace

std::u16string to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    auto b0 = static_cast<unsigned char>(text[i]);
    // Malformed input keeps these defaults: one U+FFFD comes out and one byte is skipped, so
    // decoding picks up again at the next byte.
    char32_t c = 0xFFFD;
    std::size_t length = 1;
    auto continuation = [&](std::size_t k) {
      return i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    };
    auto cont = [&](std::size_t k) {
      return static_cast<char32_t>(static_cast<unsigned char>(text[i + k]) & 0x3F);
    };
    if (b0 < 0x80) {
      c = b0;
    } else if (b0 >= 0xC2 && b0 < 0xE0 && continuation(1)) {
      c = (static_cast<char32_t>(b0 & 0x1F) << 6) | cont(1);
      length = 2;
    } else if (b0 >= 0xE0 && b0 < 0xF0 && continuation(1) && continuation(2)) {
      char32_t v = (static_cast<char32_t>(b0 & 0x0F) << 12) | (cont(1) << 6) | cont(2);
      // Rejects overlong forms and surrogates. ED A0 80 decodes to 0xD800, so ED alone is
      // consumed, and A0 and 80 then fail as lead bytes: three U+FFFD.
      if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) {
        c = v;
        length = 3;
      }
    } else if (b0 >= 0xF0 && b0 < 0xF5 && continuation(1) && continuation(2) && continuation(3)) {
      char32_t v =
          (static_cast<char32_t>(b0 & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
      if (v >= 0x10000 && v <= 0x10FFFF) {
        c = v;
        length = 4;
      }
    }
    i += length;
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600: the top ten bits 0x3D give D83D, the low ten 0x200 give DE00.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::string to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A high surrogate followed by a low one joins into a code point and uses up both units; an
    // unpaired one turns into U+FFFD, so append_utf8 gets no surrogates.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    append_utf8(out, c);
  }
  return out;
}

std::string to_utf8(BSTR text) {
  return to_utf8(bstr_view(text));
}

BSTR alloc_bstr(std::u16string_view text) {
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

BSTR alloc_bstr(std::string_view utf8) {
  return alloc_bstr(std::u16string_view(to_utf16(utf8)));
}

std::int64_t live_bstr_count() {
  return live_bstrs.load();
}

}  // namespace oleauto

BSTR SysAllocString(const OLECHAR* psz) {
  if (psz == nullptr) return nullptr;
  const std::u16string_view text = oleauto::zero_terminated(psz);
  if (text.size() > std::numeric_limits<UINT>::max()) return nullptr;
  return SysAllocStringLen(psz, static_cast<UINT>(text.size()));
}

BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
  // Halving the limit keeps ui * 2 from wrapping in 32 bits.
  if (ui > (std::numeric_limits<UINT>::max() - 8) / 2) return nullptr;
  BSTR out = oleauto::allocate(ui * 2);
  if (out == nullptr) return nullptr;
  if (strIn != nullptr) {
    std::memcpy(out, strIn, ui * sizeof(OLECHAR));
  } else {
    std::memset(out, 0, ui * sizeof(OLECHAR));
  }
  return out;
}

BSTR SysAllocStringByteLen(LPCSTR psz, UINT len) {
  BSTR out = oleauto::allocate(len);
  if (out == nullptr) return nullptr;
  if (psz != nullptr) {
    std::memcpy(out, psz, len);
  } else {
    std::memset(out, 0, len);
  }
  return out;
}

INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
  if (pbstr == nullptr) return FALSE;
  // Allocating first lets psz point into the old string and leaves *pbstr untouched on failure. A
  // null psz is not a failure: the old string is freed and null is stored.
  BSTR fresh = SysAllocString(psz);
  if (fresh == nullptr && psz != nullptr) return FALSE;
  SysFreeString(*pbstr);
  *pbstr = fresh;
  return TRUE;
}

INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len) {
  if (pbstr == nullptr) return FALSE;
  // Unlike SysReAllocString, a null psz here yields len zero characters.
  BSTR fresh = SysAllocStringLen(psz, len);
  if (fresh == nullptr) return FALSE;
  SysFreeString(*pbstr);
  *pbstr = fresh;
  return TRUE;
}

void SysFreeString(BSTR bstrString) {
  if (bstrString == nullptr) return;
  --oleauto::live_bstrs;
  std::free(oleauto::bstr_block(bstrString));
}

UINT SysStringByteLen(BSTR bstr) {
  if (bstr == nullptr) return 0;
  std::uint32_t length = 0;
  std::memcpy(&length, oleauto::bstr_block(bstr), sizeof length);
  return length;
}

UINT SysStringLen(BSTR pbstr) {
  return SysStringByteLen(pbstr) / 2;
}
