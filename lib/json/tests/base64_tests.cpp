/*
 * Tables of texts and bytes run through encode_base64, decode_base64 and decode_base64_checked in
 * the standard, URL and padded URL forms. Valid text has to convert both ways, and near misses
 * have to be refused. A sweep over byte values and short lengths backs up the hand-written rows.
 * The last table also pins the wording of each refusal and requires both decoders to agree on what
 * they accept.
 */
#include "json/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using json::Base64;

TEST(Base64, encodes_both_alphabets_with_their_own_padding) {
  struct Case {
    std::string bytes;
    std::string standard;
    std::string url;
  };
  // In the last row the bytes fb ff 00 split into the six-bit values 62, 63, 60 and 0, which
  // reaches the two characters where the alphabets differ. The length 4 is given because the zero
  // byte would otherwise end the literal.
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {std::string("\xfb\xff\x00\x3e", 4), "+/8APg==", "-_8APg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.standard);
    EXPECT_EQ(json::encode_base64(c.bytes), c.standard);
    EXPECT_EQ(json::encode_base64(c.bytes, Base64::url), c.url);
    EXPECT_EQ(json::decode_base64(c.standard), c.bytes);
    EXPECT_EQ(json::decode_base64(c.url, Base64::url), c.bytes);
  }
}

// The last character may carry bits that belong to no byte, and they must be zero: g is 32, so Zg
// gives f, while h is 33 and sets the lowest of four spare bits. Without that rule several texts
// would decode to the same bytes.
TEST(Base64, decodes_only_the_one_text_that_encodes_the_bytes) {
  struct Case {
    std::string text;
    Base64 form;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      // padding: required where the standard form has it, refused in the URL form
      {"Zg", Base64::standard, std::nullopt},
      {"Zg=", Base64::standard, std::nullopt},
      {"Zg===", Base64::standard, std::nullopt},
      {"Z===", Base64::standard, std::nullopt},
      {"=Zg=", Base64::standard, std::nullopt},
      {"Zg==Zg==", Base64::standard, std::nullopt},
      {"Zg==", Base64::url, std::nullopt},
      {"Z", Base64::url, std::nullopt},
      {"Zm9vY", Base64::url, std::nullopt},
      // stray bits in the last character
      {"Zh==", Base64::standard, std::nullopt},
      {"Zm9=", Base64::standard, std::nullopt},
      {"Zh", Base64::url, std::nullopt},
      {"Zm9", Base64::url, std::nullopt},
      {"Zm8", Base64::url, std::string("fo")},
      // characters outside the alphabet, the other alphabet's included
      {"Zm9v\n", Base64::standard, std::nullopt},
      {"Zm 9v", Base64::standard, std::nullopt},
      {"-_8APg==", Base64::standard, std::nullopt},
      {"+/8APg", Base64::url, std::nullopt},
      {std::string("Zm9\0", 4), Base64::standard, std::nullopt},
      {"Zm9\xc3", Base64::standard, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(json::decode_base64(c.text, c.form), c.bytes);
  }
}

TEST(Base64, every_byte_value_round_trips_at_every_length) {
  std::string bytes;
  for (int i = 0; i < 256; ++i)
    bytes += static_cast<char>(i);
  // Lengths 0 to 6 meet each remainder modulo 3 at least twice. At length 0, substr(256) starts
  // exactly at the end of the string, which is allowed and gives an empty tail.
  for (std::size_t length = 0; length <= 6; ++length) {
    const std::string tail = bytes.substr(256 - length);
    for (const Base64 form : {Base64::standard, Base64::url})
      EXPECT_EQ(json::decode_base64(json::encode_base64(tail, form), form), tail);
  }
  EXPECT_EQ(json::decode_base64(json::encode_base64(bytes)), bytes);
}

}  // namespace

namespace {

TEST(Base64, checked_decoding_names_each_refusal) {
  struct Case {
    std::string_view text;
    Base64 form;
    std::string_view refusal;  // empty: decodes
  };
  // Offsets count from zero and a byte is named by its decimal value: in Zm9= the character 9 is
  // byte 57 at offset 2, and its alphabet value 61 leaves a spare bit set.
  const Case cases[] = {
      {"Zm9v", Base64::standard, ""},
      {"Zg==", Base64::standard, ""},
      {"", Base64::standard, ""},
      {"Zg", Base64::standard, "Invalid padding"},
      {"Zg=", Base64::standard, "Invalid padding"},
      {"Zg===", Base64::standard, "Invalid padding"},
      {"Zm9=", Base64::standard, "Invalid last symbol 57, offset 2."},
      {"Zm9v=", Base64::standard, "Invalid symbol 61, offset 4."},
      {"Z=g=", Base64::standard, "Invalid symbol 61, offset 1."},
      {"Zm 9v", Base64::standard, "Invalid symbol 32, offset 2."},
      {"Zm9v\n", Base64::standard, "Invalid symbol 10, offset 4."},
      {"-_8=", Base64::standard, "Invalid symbol 45, offset 0."},
      {"Zm9vY", Base64::standard, "Invalid input length: 5"},
      {"Z===", Base64::standard, "Invalid input length: 1"},
      {"Zh==", Base64::standard, "Invalid last symbol 104, offset 1."},
      {"Zm8=", Base64::standard, ""},
      {"Zm+=", Base64::standard, "Invalid last symbol 43, offset 2."},
      {"-_8=", Base64::url_padded, ""},
      {"-_8", Base64::url_padded, "Invalid padding"},
      {"+_8=", Base64::url_padded, "Invalid symbol 43, offset 0."},
      {"-_8", Base64::url, ""},
      {"-_8=", Base64::url, "Invalid padding"},
  };
  for (const Case& c : cases) {
    const auto decoded = json::decode_base64_checked(c.text, c.form);
    if (c.refusal.empty()) {
      ASSERT_TRUE(decoded.has_value()) << c.text << ": " << decoded.error();
      // Encoding back must give the same text, so a text that is accepted is also the one the
      // encoder writes.
      EXPECT_EQ(json::encode_base64(*decoded, c.form), c.text);
    } else {
      ASSERT_FALSE(decoded.has_value()) << c.text;
      EXPECT_EQ(decoded.error(), c.refusal) << c.text;
    }
    EXPECT_EQ(json::decode_base64(c.text, c.form).has_value(), c.refusal.empty()) << c.text;
  }
}

}  // namespace
