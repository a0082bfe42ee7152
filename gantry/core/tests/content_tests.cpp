// Content conversions for the wires.
#include <gtest/gtest.h>

#include "gantry/core/completion/content.h"
#include "json_value_support.h"

namespace gantry_core::completion {
namespace {

namespace msg = message;
using test_support::parse;

TEST(ReplyTextPieces, strings_and_parts) {
  using V = std::vector<std::string_view>;
  // The pieces are string views and own no text, so the parsed value has to outlive them; here
  // both last until the end of the same expression.
  EXPECT_EQ(reply_text_pieces(parse(R"({"c":"one"})"), "c"), V{"one"});
  // Texts, refusals and bare strings each give a piece and the image is passed over, but the empty
  // text ends the reading, so the "c" after it is not in the result.
  EXPECT_EQ(
      reply_text_pieces(
          parse(
              R"({"c":[{"text":"a"},{"type":"image"},{"refusal":"no"},"b",{"text":""},{"text":"c"}]})"),
          "c"),
      (V{"a", "no", "b"}));
  // The same rule at the very start: the empty first text hides the "x" behind it.
  EXPECT_TRUE(reply_text_pieces(parse(R"({"c":[{"text":""},{"text":"x"}]})"), "c").empty());
  EXPECT_TRUE(reply_text_pieces(parse(R"({"c":3})"), "c").empty());
  EXPECT_TRUE(reply_text_pieces(parse(R"([1])"), "c").empty());
}

TEST(AnnotationSources, url_and_file_citations) {
  auto items = parse(R"([
    {"annotations":[{"type":"url_citation","url":"https://a","title":"A"},
                    {"type":"url_citation","url":""},
                    {"type":"file_citation","file_id":"f1","filename":""},
                    {"type":"container_file_citation","file_id":"f2","filename":"x.csv","container_id":"c"},
                    {"type":"other","url":"u"}]},
    {"content":"no annotations"}])");
  std::vector<json::Value> list(items.begin(), items.end());
  auto sources = annotation_sources(list);
  // Three of the five annotations become sources. The empty url and the type `other` are dropped,
  // and the item without annotations adds nothing.
  ASSERT_EQ(sources.size(), 3u);
  EXPECT_EQ(std::get<msg::SourceLocation::Url>(sources[0].location.value).url, "https://a");
  EXPECT_EQ(sources[0].title, "A");
  const auto& file = std::get<msg::SourceLocation::File>(sources[1].location.value);
  EXPECT_EQ(file.file_id, "f1");
  // An empty filename is read as no filename, not as an empty string.
  EXPECT_FALSE(file.filename.has_value());
  EXPECT_EQ(std::get<msg::SourceLocation::File>(sources[2].location.value).container_id, "c");
}

TEST(MessagesBlocks, image_sources_and_citations) {
  using Source = msg::DocumentSourceKind;
  msg::Image url{{Source::Url{"https://x/i.png"}}, {}, {}, {}};
  EXPECT_EQ(*messages_source_object(url),
            parse(R"({"type":"image","source":{"type":"url","url":"https://x/i.png"}})"));
  msg::Image raw{{Source::Raw{{0xFF, 0xD8, 0xFF, 0xE0}}}, {}, {}, {}};
  // The image names no media type, so `image/jpeg` has to be worked out from its leading bytes.
  EXPECT_EQ((*messages_source_object(raw))["source"]["media_type"], "image/jpeg");
  // An unknown source and an svg are refused with the same error text, although the svg comes as
  // Base64 data.
  for (const msg::Image& refused :
       {msg::Image{{Source::Unknown{}}, {}, {}, {}},
        msg::Image{{Source::Base64{"AAAA"}}, msg::ImageMediaType::svg, {}, {}}}) {
    EXPECT_EQ(messages_source_object(refused).error().text(),
              "RequestError: Anthropic cannot receive this media in its form");
  }

  // The null is replaced by a list at the first push, and the second push appends to that list. A
  // block that is not an object is left as it was.
  auto block = parse(R"({"type":"text","citations":null})");
  push_block_citation(block, parse(R"({"n":1})"));
  push_block_citation(block, parse(R"({"n":2})"));
  EXPECT_EQ(block["citations"], parse(R"([{"n":1},{"n":2}])"));
  auto not_object = parse("[]");
  push_block_citation(not_object, parse("{}"));
  EXPECT_EQ(not_object, parse("[]"));

  EXPECT_EQ(read_search_result_index(parse(R"({"search_result_index":3})")), 3u);
  // A negative index gives no value instead of wrapping round to a large unsigned one.
  EXPECT_FALSE(read_search_result_index(parse(R"({"search_result_index":-1})")));
}

TEST(AlternativesFailure, type_mismatch_deeper_errors_or_no_fit) {
  auto alternatives = parse(R"([{"type":"integer"},{"type":"string"}])");
  std::vector<json::Value> alts(alternatives.begin(), alternatives.end());
  // One empty list for each alternative: with no errors from below, the message is built from the
  // types the alternatives name.
  std::vector<std::vector<SchemaError>> none(2);
  EXPECT_EQ(alternatives_failure("/a", alts, parse("2.5"), none, "anyOf"),
            (std::vector<SchemaError>{
                {"/a", "expected an integer or a string, got a number with a fraction"}}));

  auto objects = parse(R"([{"type":"object"},{"type":["object","null"]}])");
  std::vector<json::Value> objs(objects.begin(), objects.end());
  std::vector<std::vector<SchemaError>> deeper = {{{"/a/x", "one"}, {"/a/y", "two"}},
                                                  {{"/a/z", "three"}}};
  // The empty object has a type both alternatives take, so their deeper errors decide: the second
  // has one against the first's two, and its error is the one reported.
  EXPECT_EQ(alternatives_failure("/a", objs, parse("{}"), deeper, "oneOf"),
            (std::vector<SchemaError>{{"/a/z", "three"}}));
  // These errors sit at `/a` itself and not below it, so they single out no alternative and the
  // general message is given.
  std::vector<std::vector<SchemaError>> shallow = {{{"/a", "x"}}, {{"/a", "y"}}};
  EXPECT_EQ(alternatives_failure("/a", objs, parse("{}"), shallow, "oneOf"),
            (std::vector<SchemaError>{{"/a", "fits none of its `oneOf` alternatives"}}));

  EXPECT_EQ(chat_finish_debug_text("tool_calls"), "ToolCalls");
  // An unknown finish reason keeps its wire text, quoted inside `Other`.
  EXPECT_EQ(chat_finish_debug_text("weird"), "Other(\"weird\")");
}

}  // namespace
}  // namespace gantry_core::completion
