// The Responses reader on the driver's pump, end to end: recorded Responses replies sent by the
// loopback server of tests/peers/http a few bytes at a time, read through the HTTP transport.
#include <gtest/gtest.h>

#include <cctype>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "gantry/core/driver/operation.h"
#include "gantry/core/providers/openai/responses_api/streaming.h"
#include "gantry/http_client/tls_client.h"
#include "peer.h"
#include "pump_peer_support.h"

namespace gantry_core::driver {
namespace {

using namespace std::chrono_literals;
using gantry_http_client::testing::Peer;
namespace msg = completion::message;
using testing::FixedWire;
using testing::FixedWireNames;
using testing::poll_until_ready;
using testing::query_escaped;
using testing::read_fixture;

// Sends `body` through the whole path: the loopback server replays it, the reader parses it, and
// the collected reply comes back. `stream` picks both the server's form of answer and the kind of
// reply asked for, so the two cannot disagree.
completion::Collected read_responses_reply(Peer& peer, const std::string& body,
                                           bool stream = true) {
  gantry_http_client::TlsClientSettings settings;
  settings.proxies = {};
  WireConnection connection(
      std::make_shared<FixedWire>(
          peer.url(std::string(stream ? "/raw?chunk=13" : "/raw?type=application/json") +
                   "&body=" + query_escaped(body)),
          [] { return providers::openai::make_responses_reader(); },
          FixedWireNames{"openai.responses", "gpt-test", "/call_id"}),
      ConnectionSettings{gantry_http_client::build_http_client(settings), 2s});
  // The server's answer is fixed by the URL, so one short user message is enough of a request.
  auto opened = connection.open_reply(
      completion::CompletionRequest::with_messages(
          {msg::Message{msg::Message::User{{msg::UserContent(msg::Text{"hi", {}, {}})}}}}),
      stream, nullptr, std::nullopt);
  // Thrown instead of returned, so a reply that never opened is not mistaken for one that failed
  // while it was read.
  if (!opened) throw std::runtime_error(opened.error().text());
  auto future = completion::collect_reply(std::move(*opened));
  return poll_until_ready([&](const serve::Waker& waker) { return future->poll(waker); });
}

TEST(ResponsesPumpPeer, StreamedReplyWithTextReasoningAndToolCalls) {
  Peer peer = Peer::node("server.mjs");
  {
    auto collected = read_responses_reply(peer, read_fixture("responses_text.sse"));
    ASSERT_TRUE(collected.result) << collected.result.error().text();
    const auto& reply = *collected.result;
    ASSERT_EQ(reply.content.size(), 2U);
    EXPECT_EQ(std::get<msg::Reasoning>(reply.content[0]).text, "Thinking about greetings.");
    // The text has a two-byte character, so it also shows that the bytes are put together again
    // before they become text.
    EXPECT_EQ(std::get<msg::Text>(reply.content[1]).text, "Hello, wörld!");
    EXPECT_EQ(reply.usage.input_tokens, 12U);
    EXPECT_EQ(reply.origin.response_id, "resp_1");
    // The provider's own response object is kept next to the parsed content, here with both of its
    // output items.
    ASSERT_TRUE(reply.raw && reply.raw->is_object());
    EXPECT_EQ(reply.raw->at("status"), "completed");
    EXPECT_EQ(reply.raw->at("output").size(), 2U);
  }
  {
    auto collected = read_responses_reply(peer, read_fixture("responses_call.sse"));
    ASSERT_TRUE(collected.result) << collected.result.error().text();
    const auto& reply = *collected.result;
    ASSERT_EQ(reply.content.size(), 2U);
    const auto& call = std::get<msg::ToolCall>(reply.content[0]);
    EXPECT_EQ(call.id, msg::CallId::provider("call_a"));
    // Arguments are compared as parsed JSON, so key order and spacing in the stream do not matter.
    EXPECT_EQ(call.function.arguments, json::Value::parse(R"({"city":"Oslo"})"));
    // The second call's input holds quotes of its own, which must come through the joined pieces
    // as part of one string value.
    EXPECT_EQ(std::get<msg::ToolCall>(reply.content[1]).function.arguments,
              json::Value::parse(R"({"input":"a \"q\"bc"})"));
    ASSERT_TRUE(reply.stop);
    EXPECT_EQ(reply.stop->kind, msg::StopReason::Kind::tool_use);
  }
}

TEST(ResponsesPumpPeer, FailuresAndACutStream) {
  Peer peer = Peer::node("server.mjs");
  // `error` is looked for as part of the message, so the wording around it is left open. The last
  // body is valid as far as it goes but stops after one delta with no closing event: it has to
  // fail, not pass as a short reply of "x".
  struct Case {
    std::string body;
    std::string error;
  } cases[] = {
      {read_fixture("responses_failed.sse"), "The model crashed"},
      {read_fixture("responses_error.sse"), "Slow down"},
      {"data: {\"type\":\"response.created\",\"response\":{}}\n\n"
       "data: {\"type\":\"response.output_text.delta\",\"output_index\":0,\"delta\":\"x\"}\n\n",
       "the reply ended before the provider ended it"},
  };
  for (const auto& c : cases) {
    auto collected = read_responses_reply(peer, c.body);
    ASSERT_FALSE(collected.result) << c.error;
    EXPECT_NE(collected.result.error().text().find(c.error), std::string::npos)
        << collected.result.error().text();
  }
}

TEST(ResponsesPumpPeer, WholeReplyObject) {
  Peer peer = Peer::node("server.mjs");
  // Asks for a reply that is not streamed: the same reader then gets one JSON object instead of
  // events, and the content follows the order of `output`.
  auto collected = read_responses_reply(
      peer,
      R"({"id":"resp_w","object":"response","status":"completed","model":"gpt-test","output":[)"
      R"({"id":"m","type":"message","content":[{"type":"output_text","text":"Whole"}]},)"
      R"({"type":"function_call","call_id":"c","name":"f","arguments":"{}"}],)"
      R"("usage":{"input_tokens":3,"output_tokens":2}})",
      false);
  ASSERT_TRUE(collected.result) << collected.result.error().text();
  const auto& reply = *collected.result;
  ASSERT_EQ(reply.content.size(), 2U);
  EXPECT_EQ(std::get<msg::Text>(reply.content[0]).text, "Whole");
  EXPECT_EQ(std::get<msg::ToolCall>(reply.content[1]).function.name, "f");
  EXPECT_EQ(reply.usage.output_tokens, 2U);
}

}  // namespace
}  // namespace gantry_core::driver
