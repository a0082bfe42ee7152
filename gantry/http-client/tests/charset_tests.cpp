/*
 * Checks the charset layer from both ends: labels resolve to an `Encoding`, and bytes decode to
 * UTF-8 text. The decoding tests go through `decode_as`, which chains the label lookup and
 * `decode_text`; the last test starts from a Content-Type header instead. Expected text is written
 * as UTF-8 bytes, so results do not depend on the source file's encoding.
 */
#include <string>
using namespace std::string_literals;
#include <gtest/gtest.h>

#include "gantry/http_client/charset.h"

namespace gantry_http_client {
namespace {

// An unknown label falls back to UTF-8 instead of failing, so a misspelt label in a case shows up
// only as wrong text.
std::string decode_as(std::string_view label, std::string_view bytes) {
  const Encoding* encoding = encoding_for_label(label);
  return decode_text(bytes, encoding ? *encoding : utf8_encoding());
}

TEST(EncodingLabels, follow_the_standard_table) {
  struct Case {
    std::string label;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"utf-8", "UTF-8"},
      {" UTF8\t", "UTF-8"},
      {"iso-8859-1", "windows-1252"},
      {"Latin1", "windows-1252"},
      {"us-ascii", "windows-1252"},
      {"iso-8859-9", "windows-1254"},
      {"koi8-ru", "KOI8-U"},
      {"logical", "ISO-8859-8-I"},
      {"tis-620", "windows-874"},
      {"gb2312", "GBK"},
      {"big5-hkscs", "Big5"},
      {"ms932", "Shift_JIS"},
      {"ks_c_5601-1987", "EUC-KR"},
      {"iso-2022-kr", "replacement"},
      {"utf-16", "UTF-16LE"},
      {"x-user-defined", "x-user-defined"},
  };
  for (const auto& c : cases) {
    const Encoding* encoding = encoding_for_label(c.label);
    // Stops the test on null, since the next line dereferences the pointer.
    ASSERT_NE(encoding, nullptr) << c.label;
    EXPECT_EQ(encoding_name(*encoding), c.name) << c.label;
  }
  EXPECT_EQ(encoding_for_label("no-such-charset"), nullptr);
  EXPECT_EQ(encoding_for_label("utf-7"), nullptr);
}

TEST(DecodeText, decodes_single_and_multi_byte_encodings) {
  struct Case {
    std::string label;
    std::string bytes;
    std::string text;
  };
  // Inputs holding a zero byte need the `s` suffix: without it `"h\0i\0"` would end at the first
  // zero and hold one byte, not four. An odd trailing byte yields one U+FFFD: `a\0b` gives `a`,
  // then the replacement for the lone `b`.
  const std::vector<Case> cases = {
      {"iso-8859-1", "caf\xe9 \x80", "caf\xC3\xA9 \xE2\x82\xAC"},  // the label means windows-1252
      {"windows-1252", "\x81", "\xC2\x81"},
      {"windows-1253", "\xAA", "\xEF\xBF\xBD"},  // undefined byte
      {"koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {"iso-8859-16", "\xA4\xAA", "\xE2\x82\xAC\xC8\x98"},
      {"shift_jis", "\x93\xFA\x96\x7B", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"euc-kr", "\xC7\xD1", "\xED\x95\x9C"},
      {"gbk", "\xD6\xD0", "\xE4\xB8\xAD"},
      {"big5", "\xA4\xA4", "\xE4\xB8\xAD"},
      {"shift_jis", "\x93", "\xEF\xBF\xBD"},  // cut double-byte sequence
      {"utf-16le", "h\0i\0"s, "hi"},
      {"utf-16be", "\xD8\x3D\xDE\x00"s, "\xF0\x9F\x98\x80"},
      {"utf-16le", "a\0b"s, "a\xEF\xBF\xBD"},
      {"replacement", "anything", "\xEF\xBF\xBD"},
      {"replacement", "", ""},
      {"x-user-defined", "a\x80", "a\xEF\x9E\x80"},
      {"utf-8", "ok\xFF", "ok\xEF\xBF\xBD"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decode_as(c.label, c.bytes), c.text) << c.label;
}

TEST(DecodeText, a_byte_order_mark_overrides_the_label) {
  // The mark is dropped and the rest read as UTF-8; under the label, C3 A9 would become two
  // characters.
  EXPECT_EQ(decode_as("iso-8859-1", "\xEF\xBB\xBF\xC3\xA9"), "\xC3\xA9");
  EXPECT_EQ(decode_as("utf-8", "\xFF\xFEh\0"s), "h");
  EXPECT_EQ(decode_as("windows-1252", "\xFE\xFF\0h"s), "h");
}

TEST(EncodingForContentType, reads_the_charset_parameter) {
  // `nullopt` becomes a null header pointer, the case of a reply without Content-Type.
  auto name_for = [](std::optional<std::string> value) {
    gantry_http::HeaderValue header{value.value_or(""), false};
    return std::string(encoding_name(encoding_for_content_type(value ? &header : nullptr)));
  };
  EXPECT_EQ(name_for("text/plain; charset=ISO-8859-1"), "windows-1252");
  EXPECT_EQ(name_for("text/plain; charset=\"shift_jis\""), "Shift_JIS");
  EXPECT_EQ(name_for("text/plain; charset=klingon"), "UTF-8");
  // `latin1` is a known label, yet it is ignored because the value before it is no media type.
  EXPECT_EQ(name_for("not a media type; charset=latin1"), "UTF-8");
  EXPECT_EQ(name_for(std::nullopt), "UTF-8");
}

}  // namespace
}  // namespace gantry_http_client
