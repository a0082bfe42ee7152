/*
 * Checks the BSTR functions and the UTF-8/UTF-16 converters through what a caller can see: length
 * prefix, terminator, contents and the number of strings still alive. Tests that compare
 * live_bstr_count read it before the first allocation and again after the last free, so a leaked
 * string shows up as a difference. The raw tests free their strings by hand, while the last one
 * leaves most of that to oleauto::Bstr.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "oleauto/oleauto.h"

namespace {

TEST(Bstr, is_length_prefixed_and_zero_terminated) {
  auto before = oleauto::live_bstr_count();
  BSTR s = SysAllocString(u"abc");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(SysStringByteLen(s), 6u);
  EXPECT_EQ(s[3], 0);
  std::uint32_t prefix = 0;
  // The byte length sits in the four bytes before the address the BSTR points to. Three two-byte
  // units give 6, so the terminator isn't counted.
  std::memcpy(&prefix, reinterpret_cast<char*>(s) - 4, 4);
  EXPECT_EQ(prefix, 6u);
  EXPECT_EQ(oleauto::live_bstr_count(), before + 1);
  SysFreeString(s);
  EXPECT_EQ(oleauto::live_bstr_count(), before);
}

TEST(Bstr, keeps_embedded_zeros_and_null_reads_empty) {
  const OLECHAR text[] = {u'a', 0, u'b'};
  BSTR s = SysAllocStringLen(text, 3);
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(oleauto::bstr_view(s), std::u16string_view(text, 3));
  SysFreeString(s);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(oleauto::bstr_view(nullptr), u"");
  SysFreeString(nullptr);
  BSTR odd = SysAllocStringByteLen("xyz", 3);
  EXPECT_EQ(SysStringByteLen(odd), 3u);
  // The length in units rounds down: 3 bytes / 2 = 1.
  EXPECT_EQ(SysStringLen(odd), 1u);
  SysFreeString(odd);
}

TEST(Bstr, reallocates) {
  BSTR s = SysAllocString(u"one");
  EXPECT_TRUE(SysReAllocString(&s, u"three"));
  EXPECT_EQ(oleauto::bstr_view(s), u"three");
  EXPECT_TRUE(SysReAllocStringLen(&s, u"abcdef", 2));
  EXPECT_EQ(oleauto::bstr_view(s), u"ab");
  SysFreeString(s);
}

TEST(Utf, converts_both_ways_with_replacement) {
  struct Case {
    std::u16string utf16;
    std::string utf8;
  };
  const Case cases[] = {
      {u"", ""},
      {u"Grüße",
       "Gr\xC3\xBC\xC3\x9F"
       "e"},
      {u"\u20AC", "\xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(oleauto::to_utf8(c.utf16), c.utf8);
    EXPECT_EQ(oleauto::to_utf16(c.utf8), c.utf16);
  }
  // Unpaired surrogates and broken UTF-8 become U+FFFD.
  EXPECT_EQ(oleauto::to_utf8(std::u16string(u"a\xD800"
                                            "b")),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(oleauto::to_utf8(std::u16string(1, u'\xDC00')), "\xEF\xBF\xBD");
  EXPECT_EQ(oleauto::to_utf16("a\xFF"
                              "b"),
            u"a\uFFFDb");
  // A three-byte sequence cut off after two bytes gives one U+FFFD for each byte, not one for the
  // whole.
  EXPECT_EQ(oleauto::to_utf16("\xE2\x82"), u"\uFFFD\uFFFD");
}

TEST(Bstr, owning_wrapper_frees_and_copies) {
  auto before = oleauto::live_bstr_count();
  {
    oleauto::Bstr a("h\xC3\xA9llo");
    oleauto::Bstr b = a;
    EXPECT_EQ(b.view(), u"h\u00E9llo");
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a.utf8(), "h\xC3\xA9llo");
    // After detach the wrapper no longer frees the string, so without the call below the final
    // count would be one too high.
    BSTR raw = b.detach();
    SysFreeString(raw);
    oleauto::Bstr c;
    *c.put() = SysAllocString(u"x");
    EXPECT_EQ(c.length(), 1u);
  }
  EXPECT_EQ(oleauto::live_bstr_count(), before);
}

}  // namespace
