// The official Messages client (tests/peers/anthropic-oracle) as an oracle for our reader: the
// mock provider serves each hand-written fixture to it, and what it makes of the reply is set
// beside what our event router and the message rebuilt from the stream make of the same bytes.
// Where both read a reply, the content, id, model and stop reason must agree; the usage may
// differ where our reading keeps the input count of `message_start` on purpose.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gantry/core/providers/anthropic/reader.h"
#include "mock_driver_support.h"

namespace gantry_core::providers::anthropic {
namespace {

using gantry_core::testing::ask_oracle_on_fixtures;
using gantry_core::testing::fixture;
using gantry_core::testing::sse_payloads;
using gantry_core::testing::Verdict;
using json::Value;

Verdict read_ours(const std::string& text) {
  MessagesStreamState state;
  MessagesDocument document;
  completion::SharedReply shared;
  for (const auto& payload : sse_payloads(text)) {
    auto parsed = json::parse(payload);
    const Value event = parsed ? *parsed : Value(nullptr);
    read_messages_event(document, event);
    auto step = dispatch_messages_events(state, payload, event, shared);
    if (!step) return {false, step.error().text(), {}};
    if (*step) return {true, {}, finish_messages_document(document)};
  }
  return {false, "no end", {}};
}

Value facts(const Value& message) {
  Value out = Value::object();
  for (const char* name : {"id", "model", "stop_reason", "content"}) {
    out[name] = message.contains(name) ? message.at(name) : Value();
  }
  return out;
}

TEST(MessagesOracle, TheClientAndOurReaderAgreeOnEveryFixture) {
  const std::vector<std::string> fixtures = {"messages_text.sse", "messages_tool.sse",
                                             "messages_error.sse"};
  const auto oracle = ask_oracle_on_fixtures("anthropic-oracle", "/v1/messages", fixtures);
  ASSERT_EQ(oracle.size(), fixtures.size()) << "the oracle did not answer every request";
  for (std::size_t i = 0; i < fixtures.size(); ++i) {
    SCOPED_TRACE(fixtures[i]);
    const Verdict ours = read_ours(fixture(fixtures[i]));
    const Verdict& theirs = oracle[i];
    ASSERT_EQ(ours.accepted, theirs.accepted) << ours.error << " / " << theirs.error;
    if (!ours.accepted) {
      EXPECT_NE(ours.error.find("Overloaded"), std::string::npos) << ours.error;
      continue;
    }
    EXPECT_EQ(facts(ours.reply), facts(theirs.reply));
  }
}

}  // namespace
}  // namespace gantry_core::providers::anthropic
