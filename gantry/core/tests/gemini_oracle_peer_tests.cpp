// The generateContent client (tests/peers/gemini-oracle) as an oracle for our reader: the mock
// provider serves each hand-written fixture to it, and what it makes of the reply is set beside
// what our reader makes of the same bytes. Where both read a reply, the answer text, the thought
// text and the function calls must agree; a mid-stream error is refused by both; a blocked
// prompt, which the client hands over as a reply, is our failure naming the same block reason.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gantry/core/providers/gemini/reader.h"
#include "mock_driver_support.h"

namespace gantry_core::providers::gemini {
namespace {

using gantry_core::testing::ask_oracle_on_fixtures;
using gantry_core::testing::fixture;
using gantry_core::testing::sse_payloads;
using gantry_core::testing::Verdict;
using json::Value;
namespace message = completion::message;

Verdict read_ours(const std::string& text) {
  GeminiStreamState state;
  completion::SharedReply shared;
  bool finished = false;
  for (const auto& payload : sse_payloads(text)) {
    auto read = read_gemini_reply(payload);
    if (!read) return {false, "not JSON", {}};
    auto* chunk = std::get_if<GeminiEvent::Chunk>(&read->value);
    if (!chunk) continue;
    auto step = read_gemini_stream(state, std::move(chunk->value), shared);
    if (!step) return {false, step.error().text(), {}};
    if ((finished = *step)) break;
  }
  if (!finished) {
    if (auto step = finish_gemini_reply(state, shared); !step)
      return {false, step.error().text(), {}};
  }
  Value reply{{"text", ""}, {"thoughts", ""}, {"calls", Value::array()}};
  for (const auto& event : shared.state.queue) {
    const auto* done = std::get_if<completion::ReplyEvent::ItemFinished>(&event.value);
    if (!done) continue;
    if (const auto* part = std::get_if<message::Text>(&done->content)) {
      reply["text"] = reply["text"].get<std::string>() + part->text;
    } else if (const auto* thought = std::get_if<message::Reasoning>(&done->content)) {
      reply["thoughts"] = reply["thoughts"].get<std::string>() + thought->text;
    } else if (const auto* call = std::get_if<message::ToolCall>(&done->content)) {
      reply["calls"].push_back(
          Value{{"name", call->function.name}, {"args", call->function.arguments}});
    }
  }
  return {true, {}, reply};
}

TEST(GeminiOracle, TheClientAndOurReaderAgreeOnEveryFixture) {
  const std::vector<std::string> fixtures = {"gemini_text.sse", "gemini_tool.sse",
                                             "gemini_blocked.sse", "gemini_error.sse"};
  const auto oracle = ask_oracle_on_fixtures("gemini-oracle", "/v1beta/models", fixtures);
  ASSERT_EQ(oracle.size(), fixtures.size()) << "the oracle did not answer every request";
  for (std::size_t i = 0; i < fixtures.size(); ++i) {
    SCOPED_TRACE(fixtures[i]);
    const Verdict ours = read_ours(fixture(fixtures[i]));
    const Verdict& theirs = oracle[i];
    if (theirs.accepted && !theirs.reply["block"].is_null()) {
      ASSERT_FALSE(ours.accepted);
      EXPECT_NE(ours.error.find("block_reason=" + theirs.reply["block"].get<std::string>()),
                std::string::npos)
          << ours.error;
      continue;
    }
    ASSERT_EQ(ours.accepted, theirs.accepted) << ours.error << " / " << theirs.error;
    if (!ours.accepted) {
      EXPECT_NE(ours.error.find("overloaded"), std::string::npos) << ours.error;
      continue;
    }
    for (const char* key : {"text", "thoughts", "calls"})
      EXPECT_EQ(ours.reply[key], theirs.reply[key]) << key;
  }
}

}  // namespace
}  // namespace gantry_core::providers::gemini
