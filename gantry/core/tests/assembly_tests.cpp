// Tool-call input under its bound, arguments from input text (cut-off JSON repaired) and the
// citation checks.
#include <gtest/gtest.h>

#include <string>

#include "gantry/core/completion/canonical.h"
#include "gantry/core/driver/assembly.h"
#include "gantry/core/events.h"
#include "gantry/core/providers/argument_check.h"

namespace gantry_core::driver {
namespace {

using completion::message::Citations;
using completion::message::Span;

TEST(ToolInput, PlaceholderAndBound) {
  ToolInput input;
  append_tool_input(input, "nu", "t");
  append_tool_input(input, "ll", "t");
  append_tool_input(input, " ", "t");
  append_tool_input(input, "{\"a\":1}", "t");
  EXPECT_EQ(input.text, "{\"a\":1}");
  EXPECT_TRUE(input.has_content);

  events::Capture capture;
  ToolInput big;
  append_tool_input(big, std::string(tool_input_bound - 1, 'x'), "search");
  append_tool_input(big, "y", "search");  // exactly the bound: kept
  EXPECT_EQ(big.text.size(), tool_input_bound);
  EXPECT_FALSE(big.truncated);
  append_tool_input(big, "z", "search");  // one byte more: dropped
  append_tool_input(big, "zz", "search");
  EXPECT_EQ(big.text.size(), tool_input_bound);
  EXPECT_TRUE(big.truncated);
  ASSERT_EQ(capture.events().size(), 1U);
  EXPECT_EQ(capture.events()[0].message,
            "streamed tool-call input exceeded the accumulation bound; truncating");
  EXPECT_EQ(*capture.events()[0].field("tool"), "search");
  auto function = tool_function("search", big);
  EXPECT_EQ(function.invalid_arguments, big.text);
}

TEST(ToolInput, ArgumentsFromText) {
  struct Case {
    std::string text;
    std::string arguments;  // compact JSON
    bool invalid;           // the text is kept as invalid_arguments
  } cases[] = {
      {"", "{}", false},
      {"  null ", "{}", false},
      {R"({"a":1} )", R"({"a":1})", false},
      {R"("{\"a\":1}")", R"({"a":1})", false},
      {R"("[1]")", "{}", true},
      {"[1,2]", "{}", true},
      {"7", "{}", true},
      {R"({"a":1,"b":"hel)", R"({"a":1,"b":"hel"})", true},  // cut inside a string value
      {R"({"a":1,"b":)", R"({"a":1})", true},                // cut after a member's colon
      {R"({"a":[1,[2,3)", R"({"a":[1,[2,3]]})", true},       // cut inside nested arrays
      {R"({"a":"x\)", R"({"a":"x"})", true},                 // cut after a backslash
      {"garbage", "{}", true},
      // A member named twice: the text is kept, so that the call is refused.
      {R"({"shapes":["s256:2"],"delete":false,"delete":true})",
       R"({"shapes":["s256:2"],"delete":true})", true},
      {R"("{\"slide\":\"1\",\"slide\":\"999\"}")", R"({"slide":"999"})", true},
      {R"({"a":{"b":1,"b":2}})", R"({"a":{"b":2}})", true},
      // A text cut by UTF-16 units: a lone surrogate escape reads as U+FFFD, as in a reply.
      {R"({"q":"cut \ud800 here"})", "{\"q\":\"cut \xEF\xBF\xBD here\"}", false},
      {R"("{\"q\":\"\\ud83d\"}")", "{\"q\":\"\xEF\xBF\xBD\"}", false},
      {R"({"q":"\udc00","q":"x"})", R"({"q":"x"})", true},
  };
  for (const auto& c : cases) {
    auto function = arguments_from_text("f", c.text);
    EXPECT_EQ(function.arguments.dump(), c.arguments) << c.text;
    EXPECT_EQ(function.invalid_arguments.has_value(), c.invalid) << c.text;
    if (c.invalid) {
      EXPECT_EQ(*function.invalid_arguments, c.text);
    }
  }
  ToolInput whole;
  whole.whole = json::Value::parse(R"({"q":"x"})");
  EXPECT_EQ(tool_function("f", whole).arguments.dump(), R"({"q":"x"})");
  whole.whole = json::Value(5);
  EXPECT_EQ(tool_function("f", whole).invalid_arguments, "5");
  whole.whole = json::Value();
  EXPECT_FALSE(tool_function("f", whole).invalid_arguments);
}

// The refusals the model is given for arguments that came as no usable object: a member named
// twice, arguments over the bound (one delta alone), and text that is no object.
TEST(ToolInput, RefusedArgumentsSayWhy) {
  const json::Value schema = json::Value::parse(R"({"type":"object"})");
  const auto refusal = [&](const completion::message::ToolFunction& function) {
    return providers::check_tool_arguments(schema, function).value_or("(runs)");
  };
  EXPECT_EQ(refusal(arguments_from_text("edit_shapes", R"({"delete":false,"delete":true})")),
            "The arguments for tool `edit_shapes` name a field twice: duplicate field `delete`. "
            "Call the tool again with each field named once.");
  EXPECT_EQ(refusal(arguments_from_text("get_slide", R"("{\"slide\":1,\"slide\":2}")")),
            "The arguments for tool `get_slide` name a field twice: duplicate field `slide`. Call "
            "the tool again with each field named once.");
  ToolInput huge;
  append_tool_input(huge, R"({"code":")" + std::string(tool_input_bound, 'x') + R"("})", "python");
  EXPECT_EQ(refusal(tool_function("python", huge)),
            "The arguments for tool `python` are over 32 MiB, more than a tool call can take, so "
            "the call was not run. Call the tool again with shorter arguments.");
  EXPECT_EQ(refusal(arguments_from_text("f", "[1]")),
            "The arguments for tool `f` are not a JSON object: [1]. Call the tool again with a "
            "JSON object as its arguments.");
  EXPECT_EQ(refusal(arguments_from_text("f", R"({"a":1,"b":2})")), "(runs)");
}

TEST(Citations, SpansCheckedAndConverted) {
  using Unit = StreamedCitation::Unit;
  const std::string text =
      "a\xC3\xA9"
      "b\xF0\x9F\x98\x80"
      "c";  // a é b 😀 c
  struct Case {
    const char* name;
    StreamedCitation citation;
    std::optional<Span> kept;  // none: dropped
    const char* reason;
  } cases[] = {
      {"no span", {{}, std::nullopt, std::nullopt}, std::nullopt, nullptr},
      {"chars 1..2",
       {{}, std::nullopt, StreamedCitation::Span{1, 2, Unit::chars}},
       Span{1, 3},
       nullptr},
      {"bytes split",
       {{}, std::nullopt, StreamedCitation::Span{1, 2, Unit::bytes}},
       std::nullopt,
       "the span is reversed, past the end of the text or splits a character"},
      {"utf16 between units",
       {{}, std::nullopt, StreamedCitation::Span{0, 4, Unit::utf16}},
       std::nullopt,
       "the span is past the end of the text or splits a character"},
      {"utf16 whole",
       {{}, std::nullopt, StreamedCitation::Span{3, 5, Unit::utf16}},
       Span{4, 8},
       nullptr},
      {"chars past end",
       {{}, std::nullopt, StreamedCitation::Span{0, 9, Unit::chars}},
       std::nullopt,
       "the span is past the end of the text or splits a character"},
      {"reversed",
       {{}, std::nullopt, StreamedCitation::Span{3, 1, Unit::bytes}},
       std::nullopt,
       "the span is reversed, past the end of the text or splits a character"},
      {"quote differs",
       {{}, "b", StreamedCitation::Span{0, 1, Unit::bytes}},
       std::nullopt,
       "the span covers other text than the provider quoted"},
      {"quote matches", {{}, "a", StreamedCitation::Span{0, 1, Unit::bytes}}, Span{0, 1}, nullptr},
  };
  for (const auto& c : cases) {
    events::Capture capture;
    auto result = check_citation_span(text, {c.citation}, "prov", 3);
    if (c.reason) {
      EXPECT_FALSE(result) << c.name;
      ASSERT_EQ(capture.events().size(), 1U) << c.name;
      EXPECT_EQ(capture.events()[0].message, "dropped a citation");
      EXPECT_EQ(*capture.events()[0].field("reason"), c.reason) << c.name;
      EXPECT_EQ(*capture.events()[0].field("provider"), "prov");
      EXPECT_EQ(*capture.events()[0].field("index"), "3");
    } else {
      ASSERT_TRUE(result) << c.name;
      EXPECT_EQ(result->list.at(0).span, c.kept) << c.name;
      EXPECT_EQ(result->fingerprint, completion::message::text_fingerprint(text));
    }
  }
}

TEST(ChatErrorEvent, Recognised) {
  struct Case {
    const char* chunk;
    bool error;
    bool warned;
    std::uint16_t status;
  } cases[] = {
      {R"({"error":{"message":"overloaded","code":529}})", true, true, 529},
      {R"({"error":{"message":"x"},"choices":[{"index":0}]})", false, false, 0},
      {R"({"error":""})", false, false, 0},
      {R"({"error":"rate limited"})", true, false, 0},
      {R"({"choices":[]})", false, false, 0},
  };
  for (const auto& c : cases) {
    events::Capture capture;
    auto error = read_chat_error_event(json::Value::parse(c.chunk), c.chunk);
    EXPECT_EQ(error.has_value(), c.error) << c.chunk;
    EXPECT_EQ(capture.events().size(), c.warned ? 1U : 0U) << c.chunk;
    if (error) {
      const auto* reply = error->provider_reply();
      ASSERT_TRUE(reply) << c.chunk;
      EXPECT_EQ(reply->body, c.chunk);
      EXPECT_EQ(reply->status, c.status) << c.chunk;
    }
  }
}

}  // namespace
}  // namespace gantry_core::driver
