/*
 * Checks the wrappers against the real ICU library: lower-casing, character properties,
 * upper-casing, and a converter from open to close. The first call loads the library, so these
 * tests need it installed.
 */
#include "icu_calls/icu_calls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(IcuCalls, lower_is_the_root_locales_full_mapping) {
  struct Case {
    std::string text;
    std::string lowered;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"GPT-4o Mini", "gpt-4o mini"},
      {"\xC3\x80\xC3\x89", "\xC3\xA0\xC3\xA9"},  // ÀÉ
      {"\xC4\xB0", "i\xCC\x87"},                 // İ: i and a combining dot, grown by a byte
      {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},  // ΣΑ
      {"a\xFF"
       "B",
       "a\xEF\xBF\xBD"
       "b"},  // an ill-formed byte reads as U+FFFD
  };
  for (const Case& c : cases)
    EXPECT_EQ(icu_calls::lower(c.text), c.lowered) << c.text;
}

TEST(IcuCalls, character_properties_and_upper_case) {
  EXPECT_EQ(icu_calls::char_type(U'a'), U_LOWERCASE_LETTER);
  // U+200B, the zero width space, is a format character and not a space.
  EXPECT_EQ(icu_calls::char_type(0x200B), U_FORMAT_CHAR);
  EXPECT_TRUE(icu_calls::is_white_space(0x3000));
  EXPECT_FALSE(icu_calls::is_white_space(U'x'));

  const UChar sharp_s[] = {0x00DF};
  UChar upper[8];
  UErrorCode status = U_ZERO_ERROR;
  // One unit goes in and two come out, so the answered length, not the input's, bounds the result.
  const int32_t length = icu_calls::str_to_upper(upper, 8, sharp_s, 1, "", &status);
  ASSERT_FALSE(U_FAILURE(status));
  EXPECT_EQ(std::u16string(upper, upper + length), u"SS");
}

TEST(IcuCalls, a_converter_decodes_and_is_closed) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = icu_calls::converter_open("windows-31j", &status);
  ASSERT_FALSE(U_FAILURE(status));
  UChar out[8];
  const char text[] = "\x82\xA0";  // あ in Shift_JIS
  // The length 2 leaves out the array's closing NUL.
  const int32_t length = icu_calls::converter_to_uchars(converter, out, 8, text, 2, &status);
  // Closed before the status is asserted, so a failed conversion doesn't leak it.
  icu_calls::converter_close(converter);
  ASSERT_FALSE(U_FAILURE(status));
  EXPECT_EQ(std::u16string(out, out + length), u"\u3042");
}

}  // namespace
