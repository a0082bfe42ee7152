// Chat Completions reply payloads: how each stream payload is sorted, and the whole-reply JSON
// recorded beside a streamed call.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "gantry/core/providers/openai/wire/chat_reply.h"

namespace gantry_core::providers::openai {
namespace {

using json::Value;

Value j(std::string_view text) { return Value::parse(text); }

std::string kind_of(const ChatPayload& payload) {
  static constexpr const char* names[] = {"chunk", "whole", "end",  "bare",
                                          "other", "error", "parse"};
  return names[payload.kind.index()];
}

TEST(ChatPayloadTest, SortsEveryPayloadShape) {
  struct Case {
    std::string_view payload;
    bool bare_quirk;
    std::string_view kind;
  };
  const Case cases[] = {
      {"[DONE]", false, "end"},
      {" [DONE]", false, "parse"},  // no trimming around the marker
      {"[DONE] ", true, "parse"},
      {R"({"object":"chat.completion.chunk"})", false, "chunk"},
      {R"({"object":"chat.completion","choices":[]})", false, "whole"},
      {R"({"choices":[{"index":0,"message":{"content":"hi"}}]})", false, "whole"},
      {R"({"choices":[{"index":0,"delta":{"content":"hi"}}]})", false, "chunk"},
      {R"({"object":"chat.completion.chunk","choices":["x",{"message":{}}]})", false, "whole"},
      {R"({"choices":[{"message":"text"}]})", false, "chunk"},  // a message must be an object
      {R"({"object":7,"choices":[]})", false, "chunk"},
      {R"({"object":"chat.completion"})", false, "other"},  // no `choices`: not a reply
      {R"({"object":"list"})", false, "other"},
      {R"({})", false, "other"},
      {R"([1,2])", false, "other"},
      {R"(  "whole reply" )", true, "bare"},
      {R"("whole reply")", false, "other"},
      {R"({"object":"chat.completion.chunk","error":{"message":"overloaded"}})", false, "error"},
      {R"({"error":"rate limited","choices":[]})", false, "error"},
      {R"({"error":"rate limited","choices":[{"delta":{}}]})", false, "chunk"},
      {R"({"error":{"message":"bad"}})", false, "error"},
      {R"({"choices":[)", false, "parse"},
      {"", false, "parse"},
      {R"({"object":"a","object":"chat.completion.chunk"})", false, "chunk"},  // the later wins
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kind_of(classify_chat_payload(c.payload, c.bare_quirk)), c.kind) << c.payload;
  }
}

TEST(ChatPayloadTest, CarriesWhatEachCaseNeeds) {
  auto other = classify_chat_payload(R"({"object":"list","data":[]})", false);
  auto* o = std::get_if<ChatPayload::Other>(&other.kind);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->object, "list");
  EXPECT_EQ(o->value, j(R"({"object":"list","data":[]})"));

  auto bare_other = classify_chat_payload(R"("x")", false);
  EXPECT_EQ(std::get<ChatPayload::Other>(bare_other.kind).object, "");

  auto bare = classify_chat_payload(R"("line\nbreak")", true);
  EXPECT_EQ(std::get<ChatPayload::BareText>(bare.kind).text, "line\nbreak");

  auto chunk = classify_chat_payload(R"({"id":"c1","choices":[{"delta":{"content":"a"}}]})",
                                     false);
  EXPECT_EQ(std::get<ChatPayload::Chunk>(chunk.kind).value["id"], "c1");

  const std::string_view failing = R"({"error":{"message":"quota","code":429}})";
  auto error = classify_chat_payload(failing, false);
  const auto& event = std::get<ChatPayload::ErrorEvent>(error.kind).error;
  EXPECT_NE(event.text().find("quota"), std::string::npos) << event.text();

  auto parse = classify_chat_payload("{\"a\":", false);
  EXPECT_FALSE(std::get<ChatPayload::ParseFailure>(parse.kind).error.message.empty());
}

ChatChoiceAcc acc_choice(std::int64_t index, std::string_view choice, bool whole = false) {
  return ChatChoiceAcc{j(choice), index, whole};
}

TEST(ChatReplyJsonTest, NothingToRecord) {
  EXPECT_TRUE(assemble_chat_reply_json({}).is_null());
  ChatReplyAcc bare{j(R"({"id":"x","choices":[]})"), {}, true};
  EXPECT_TRUE(assemble_chat_reply_json(bare).is_null());
  // Without `choices` at the top the accumulators are dropped.
  ChatReplyAcc no_choices{j(R"({"id":"x","usage":{"total_tokens":3}})"),
                          {acc_choice(0, R"({"index":0})")}, false};
  EXPECT_EQ(assemble_chat_reply_json(no_choices), j(R"({"id":"x","usage":{"total_tokens":3}})"));
}

TEST(ChatReplyJsonTest, ChoicesInIndexOrderWithMessagesTidied) {
  ChatReplyAcc acc;
  acc.top = j(R"({"id":"r","choices":null,"model":"m"})");
  acc.choices = {
      acc_choice(2, R"({"index":2,"message":{"content":"","refusal":"no"}})"),
      acc_choice(0, R"({"index":0,"message":{"content":"","tool_calls":[
          {"index":0,"id":"a","function":{"name":"f","arguments":"{}"}},"odd"]}})"),
      acc_choice(1, R"({"index":1,"message":{"content":"kept","tool_calls":[{"index":0}]}})"),
      acc_choice(0, R"({"index":0,"second":true,"message":{"content":""}})"),
      // A message that came whole is taken as it stands.
      acc_choice(1, R"({"index":1,"message":{"content":"","tool_calls":[{"index":5}]}})", true),
      acc_choice(3, R"({"index":3,"message":{"content":"","refusal":""}})"),
  };
  EXPECT_EQ(assemble_chat_reply_json(std::move(acc)).dump(), j(R"({"id":"r","choices":[
      {"index":0,"message":{"content":null,"tool_calls":[
          {"id":"a","function":{"name":"f","arguments":"{}"}},"odd"]}},
      {"index":0,"second":true,"message":{"content":""}},
      {"index":1,"message":{"content":"kept","tool_calls":[{}]}},
      {"index":1,"message":{"content":"","tool_calls":[{"index":5}]}},
      {"index":2,"message":{"content":null,"refusal":"no"}},
      {"index":3,"message":{"content":"","refusal":""}}],"model":"m"})").dump());
}

}  // namespace
}  // namespace gantry_core::providers::openai
