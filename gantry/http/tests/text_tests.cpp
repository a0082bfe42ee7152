#include <gtest/gtest.h>

#include "gantry/http/mime.h"
#include "gantry/http/text.h"

namespace gantry_http {
namespace {

TEST(Utf8Lossy, replaces_each_maximal_invalid_subpart) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},  // a cut three-byte sequence is one U+FFFD
      {"\xE2\x82x", "\xEF\xBF\xBDx"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogates
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.bytes), c.text);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.text);
  }
}

TEST(IsBlank, knows_unicode_white_space) {
  EXPECT_TRUE(is_blank(""));
  EXPECT_TRUE(is_blank(" \t\r\n\xC2\xA0\xE3\x80\x80\xE2\x80\xA8"));
  EXPECT_FALSE(is_blank(" x "));
  EXPECT_FALSE(is_blank("\xE2\x80\x8B"));  // zero width space is not white space
  // Bytes that are not UTF-8 are content, even where a loose decoder would find a space in them.
  EXPECT_FALSE(is_blank("\x82\x85"));
  EXPECT_FALSE(is_blank("\xC0\xA0"));
  EXPECT_FALSE(is_blank(" \xE2\x80"));
}

TEST(ParseMediaType, reads_type_subtype_and_parameters) {
  auto media = parse_media_type("Text/HTML; Charset=\"ISO-8859-1\" ;q=1");
  ASSERT_TRUE(media);
  EXPECT_EQ(media->type, "text");
  EXPECT_EQ(media->subtype, "html");
  EXPECT_EQ(media->parameter("charset"), "ISO-8859-1");
  EXPECT_EQ(media->parameter("q"), "1");
  EXPECT_FALSE(parse_media_type("texthtml"));
  EXPECT_FALSE(parse_media_type("text/"));
  EXPECT_FALSE(parse_media_type("text/html; charset"));
  EXPECT_FALSE(parse_media_type("text/html x"));
  EXPECT_EQ(parse_media_type("nonsense").error(),
            "a media type needs a slash between type and subtype");
}

}  // namespace
}  // namespace gantry_http
