// The official `openai` client (tests/peers/openai-oracle) as an oracle for our readers: the mock
// provider serves each hand-written fixture to it, and what it makes of the reply is set beside
// what our stream readers and whole-reply records make of the same bytes.
//
// The client reads only the public form of the two wires. Fixtures written for an upstream's own
// deviations (tool-call fragments without an index, a whole reply or a bare string as one event,
// the finish reason only in `native_finish_reason`) are refused by it and read by us on purpose;
// where both read a reply, the facts a caller relies on must agree.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gantry/core/providers/openai/responses_api/streaming.h"
#include "gantry/core/providers/openai/wire/chat_read.h"
#include "gantry/core/providers/openai/wire/chat_reply.h"
#include "mock_driver_support.h"

namespace gantry_core::providers::openai {
namespace {

using gantry_core::testing::fixture;
using gantry_core::testing::MockProvider;
using gantry_core::testing::sse_payloads;
using gantry_core::testing::streamed_fixture;
using gantry_core::testing::Verdict;
using json::Value;

// What a reader made of one reply: accepted with the whole reply object, or refused with a text.

Verdict read_chat(std::string_view text, const catalog::openai::Quirks& quirks) {
  ChatStreamState state;
  state.quirks = quirks;
  completion::SharedReply shared;
  ChatReplyAcc record;
  for (const auto& payload : sse_payloads(text)) {
    auto classified = classify_chat_payload(payload, quirks.accepts_bare_string_reply);
    if (const auto* chunk = std::get_if<ChatPayload::Chunk>(&classified.kind)) {
      record_chat_payload(record, chunk->value);
    } else if (const auto* whole = std::get_if<ChatPayload::WholeReply>(&classified.kind)) {
      record_chat_payload(record, whole->value);
    }
    auto step = read_chat_chunk(state, classified, shared);
    if (!step) return {false, step.error().text(), {}};
    if (*step == ChatStep::ended) return {true, {}, assemble_chat_reply_json(std::move(record))};
  }
  return {false, "no end", {}};
}

Verdict read_responses(std::string_view text) {
  ResponsesStreamState state;
  ResponsesSummary summary;
  completion::SharedReply shared;
  for (const auto& payload : sse_payloads(text)) {
    auto event = read_responses_payload(payload);
    record_responses_event(summary, event);
    auto step = read_responses_event(state, event, shared);
    if (!step) return {false, step.error().text(), {}};
    if (*step) return {true, {}, rebuild_responses_reply(std::move(summary)).value_or(Value())};
  }
  return {false, "no end", {}};
}

// The client's verdicts, one per wire name, in order, read from the oracle's output lines.
std::vector<Verdict> ask_oracle(const std::string& base_url,
                                const std::vector<std::string>& wires) {
  // Every word of the command is ours: the peers folder, a loopback URL and the wire names.
  std::string arguments = base_url;
  for (const auto& wire : wires)
    arguments += " " + wire;
  return gantry_core::testing::ask_oracle("openai-oracle", arguments);
}

Value member_or_null(const Value& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? Value() : *it;
}

// The facts of a Chat reply a caller relies on, as both sides state them.
Value chat_facts(const Value& reply) {
  Value facts = Value::object();
  facts["id"] = member_or_null(reply, "id");
  facts["model"] = member_or_null(reply, "model");
  facts["usage"] = member_or_null(reply, "usage");
  const Value& choice = reply.at("choices").at(0);
  facts["finish_reason"] = member_or_null(choice, "finish_reason");
  const Value message = member_or_null(choice, "message");
  facts["content"] = member_or_null(message, "content");
  facts["calls"] = Value::array();
  for (const auto& call : member_or_null(message, "tool_calls")) {
    facts["calls"].push_back(
        Value::array({call.at("id"), call.at("function").at("name"),
                      Value::parse(call.at("function").at("arguments").get<std::string>())}));
  }
  return facts;
}

// The same for a Responses reply: id, usage and each output item's identity and, unless
// `with_text` is false, its text.
Value responses_facts(const Value& reply, bool with_text = true) {
  Value facts = Value::object();
  facts["id"] = member_or_null(reply, "id");
  facts["usage"] = member_or_null(reply, "usage");
  facts["output"] = Value::array();
  for (const auto& item : reply.at("output")) {
    Value entry = Value::array({item.at("type"), member_or_null(item, "id")});
    for (const auto* name : {"call_id", "name", "arguments", "input", "encrypted_content"}) {
      if (item.contains(name)) entry.push_back(item.at(name));
    }
    if (with_text) {
      for (const auto& part : member_or_null(item, "content"))
        entry.push_back(part.at("text"));
      for (const auto& part : member_or_null(item, "summary"))
        entry.push_back(part.at("text"));
    }
    facts["output"].push_back(std::move(entry));
  }
  return facts;
}

TEST(OpenAIOracle, TheClientAndOurReadersAgreeOnEveryFixture) {
  enum class Oracle { reads, refuses_as_error, refuses_the_form };
  struct Case {
    std::string_view file;
    std::string_view wire;
    catalog::openai::Quirks quirks;
    Oracle oracle;
    std::string_view error;  // for error fixtures, in both verdicts
    // Our whole-reply record keeps an output item as its ".added" event showed it until its
    // ".done" event comes; the client folds the text deltas in. A cut-short reply differs there.
    bool items_done = true;
  };
  catalog::openai::Quirks plain;
  catalog::openai::Quirks native = plain;
  native.native_finish_reason = true;
  catalog::openai::Quirks bare = plain;
  bare.accepts_bare_string_reply = true;
  const std::vector<Case> cases = {
      {"chat_text.sse", "chat", plain, Oracle::reads, {}},
      {"chat_tools_index.sse", "chat", plain, Oracle::reads, {}},
      {"chat_error.sse", "chat", plain, Oracle::refuses_as_error, "upstream overloaded"},
      {"chat_tools_id.sse", "chat", plain, Oracle::refuses_the_form, {}},
      {"chat_tools_bare.sse", "chat", plain, Oracle::refuses_the_form, {}},
      {"chat_whole.sse", "chat", plain, Oracle::refuses_the_form, {}},
      {"chat_details.sse", "chat", native, Oracle::refuses_the_form, {}},
      {"chat_bare.sse", "chat", bare, Oracle::refuses_the_form, {}},
      {"responses_text.sse", "responses", plain, Oracle::reads, {}},
      {"responses_call.sse", "responses", plain, Oracle::reads, {}},
      {"responses_incomplete.sse", "responses", plain, Oracle::reads, {}, false},
      {"responses_failed.sse", "responses", plain, Oracle::refuses_as_error, "The model crashed"},
      {"responses_error.sse", "responses", plain, Oracle::refuses_as_error, "Slow down"},
  };

  Value script = Value::array();
  std::vector<std::string> wires;
  for (const auto& c : cases) {
    const std::string route = c.wire == "chat" ? "/v1/chat/completions" : "/v1/responses";
    script.push_back(streamed_fixture(route, c.file));
    wires.emplace_back(c.wire);
  }
  MockProvider mock(script);
  const auto oracle = ask_oracle(mock.base_url(), wires);
  ASSERT_EQ(oracle.size(), cases.size()) << "the oracle did not answer every request";
  ASSERT_EQ(mock.log().size(), cases.size());

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.file);
    const std::string text = fixture(c.file);
    const Verdict ours = c.wire == "chat" ? read_chat(text, c.quirks) : read_responses(text);
    const Verdict& theirs = oracle[i];
    switch (c.oracle) {
      case Oracle::reads:
        ASSERT_TRUE(theirs.accepted) << theirs.error;
        ASSERT_TRUE(ours.accepted) << ours.error;
        if (c.wire == "chat") {
          EXPECT_EQ(chat_facts(ours.reply), chat_facts(theirs.reply));
        } else {
          EXPECT_EQ(responses_facts(ours.reply, c.items_done),
                    responses_facts(theirs.reply, c.items_done));
        }
        break;
      case Oracle::refuses_as_error:
        EXPECT_FALSE(theirs.accepted);
        EXPECT_FALSE(ours.accepted);
        EXPECT_NE(theirs.error.find(c.error), std::string::npos) << theirs.error;
        EXPECT_NE(ours.error.find(c.error), std::string::npos) << ours.error;
        break;
      case Oracle::refuses_the_form:
        EXPECT_FALSE(theirs.accepted);
        EXPECT_TRUE(ours.accepted) << ours.error;
        break;
    }
  }
}

}  // namespace
}  // namespace gantry_core::providers::openai
