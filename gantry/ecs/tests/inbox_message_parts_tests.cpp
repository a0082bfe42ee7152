// The parts of a saved message (what the inbox, the restore and the session logs write): the
// logged message form and the general message form read every part alike, give the same
// refusals, and write the same JSON.
#include <gtest/gtest.h>

#include <string>

#include "gantry/core/completion/message_json.h"

namespace gantry_ecs::testing {
namespace {

namespace msg = gantry_core::completion::message;

// The message text around one user part.
std::string user_with(std::string_view part) {
  // The part goes in unchanged, so it has to be valid JSON by itself. The same wrapper builds the
  // input and the expected output, which is why a row's `written` text must match the writer's key
  // order and spacing exactly.
  return std::string(R"({"role":"user","content":[)") + std::string(part) + "]}";
}

// An error's text without the position the text reader adds.
std::string without_position(const json::Error& error) {
  return error.message;
}

// Each row goes through both read modes. A refused row must fail in both with the same message,
// and an accepted row must give equal values and the expected JSON.
TEST(SavedMessageParts, both_forms_read_write_and_refuse_every_part_alike) {
  struct Case {
    std::string_view part;
    std::string_view written;  // "" when the part is refused
    // Matched as a substring, and an empty string is found in anything, so a refused row has to
    // name its error or the text check proves nothing.
    std::string_view error = "";
  };
  // Several rows read one shape and write another. `is_error` false is dropped while true is kept,
  // the audio keys come back with `type` first, and a `string` source becomes `base64` in an image
  // but `text` in a document. In the citations row the span ends at 9 over the three characters of
  // "abc"; the text still reads, and the citations are absent from the output.
  const Case cases[] = {
      {R"({"type":"toolresult","call":{"provider":"c"},"name":"f","content":[],"is_error":false})",
       R"({"type":"toolresult","call":{"provider":"c"},"name":"f","content":[]})"},
      {R"({"type":"toolresult","call":{"provider":"c"},"name":"f","content":[],"is_error":true})",
       R"({"type":"toolresult","call":{"provider":"c"},"name":"f","content":[],"is_error":true})"},
      {R"({"type":"toolresult","call":{"provider":"c"},"name":"f","content":[],"is_error":null})",
       "", "invalid type: null, expected a boolean"},
      {R"({"data":{"type":"url","value":"u"},"media_type":"mp3","type":"audio"})",
       R"({"type":"audio","data":{"type":"url","value":"u"},"media_type":"mp3"})"},
      {R"({"type":"image","data":{"type":"string","value":"QUJD"}})",
       R"({"type":"image","data":{"type":"base64","value":"QUJD"}})"},
      {R"({"type":"document","data":{"type":"string","value":"plain"}})",
       R"({"type":"document","data":{"type":"text","value":"plain"}})"},
      {R"({"type":"toolresult","call":{"provider":"c"},"name":"","content":[]})", "",
       "a tool name cannot be empty"},
      {R"({"type":"toolresult","call":{"provider":""},"name":"f","content":[]})", "",
       "a provider call id cannot be empty"},
      {R"({"type":"toolresult","call":{"local":"not-a-uuid"},"name":"f","content":[]})", "",
       "UUID parsing failed: "},
      {R"({"type":"text","text":"abc","citations":{"fingerprint":"0000000000000000",)"
       R"("list":[{"span":{"start":1,"end":9},"sources":[]}]}})",
       R"({"type":"text","text":"abc"})"},
      // A tag given by its index, and a part given as an array.
      {R"({"type":0,"text":"by index"})", R"({"type":"text","text":"by index"})"},
      {R"(["text","as array"])", R"({"type":"text","text":"as array"})"},
      {R"(["audio",{"type":"url","value":"u"}])", "", "expected struct Audio with 2 elements"},
  };
  for (const Case& c : cases) {
    const std::string text = user_with(c.part);
    // Both modes get the same text, so a difference between the results can come only from the
    // mode.
    auto general = msg::read_message_text(text, msg::ReadMode::general());
    auto saved = msg::read_message_text(text, msg::ReadMode::logged());
    if (c.written.empty()) {
      ASSERT_FALSE(general.has_value()) << c.part;
      ASSERT_FALSE(saved.has_value()) << c.part;
      // A substring is enough here because a refusal may carry more detail after the fixed words,
      // as "UUID parsing failed: " does.
      EXPECT_NE(without_position(saved.error()).find(c.error), std::string::npos)
          << c.part << " gave " << saved.error().text();
      EXPECT_EQ(without_position(saved.error()), without_position(general.error())) << c.part;
      continue;
    }
    // The streamed part runs only when the assertion fails, so `error()` is not called on a result
    // that holds a value.
    ASSERT_TRUE(general.has_value()) << c.part << ": " << general.error().text();
    ASSERT_TRUE(saved.has_value()) << c.part << ": " << saved.error().text();
    EXPECT_EQ(*general, *saved) << c.part;
    EXPECT_EQ(msg::message_json(*saved), user_with(c.written)) << c.part;
  }
}

TEST(SavedMessageParts, source_locations_read_with_their_own_refusals) {
  struct Case {
    std::string_view location;
    std::string_view error;  // "" when it reads
  };
  // A bare `document` reads without `within`, and a null `filename` is accepted, while `url` and
  // `tool_output` are refused when the field they need is absent.
  const Case cases[] = {
      {R"({"type":"url"})", "missing field `url`"},
      {R"({"type":"document"})", ""},
      {R"({"type":"document","within":{"unit":"pages","start":1,"end":2}})", ""},
      {R"({"type":"search_result","index":1,"source":"s","blocks":{"start":0,"end":3}})", ""},
      {R"({"type":"tool_output"})", "missing field `id`"},
      {R"({"type":"file","file_id":"f","filename":null})", ""},
  };
  for (const Case& c : cases) {
    auto value = json::parse(c.location);
    // The location must parse as JSON first, so that a refusal below comes from
    // `read_source_location` and not from a typing slip in the row.
    ASSERT_TRUE(value.has_value());
    auto read = msg::read_source_location(*value);
    if (c.error.empty()) {
      EXPECT_TRUE(read.has_value()) << c.location << ": " << read.error().text();
    } else {
      ASSERT_FALSE(read.has_value()) << c.location;
      EXPECT_NE(read.error().text().find(c.error), std::string::npos) << read.error().text();
    }
  }
}

}  // namespace
}  // namespace gantry_ecs::testing
