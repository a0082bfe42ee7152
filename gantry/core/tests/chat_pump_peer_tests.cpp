// The OpenAI-compatible wires' readers on the driver's pump, over the loopback server of
// tests/peers/http sending a body a few bytes at a time through the HTTP transport: how a Chat
// reply ends (with or without "[DONE]", cut before its finish, an error chunk in mid stream),
// and how the gateway's Responses reader passes a native item on where the OpenAI-compatible
// one does not.
#include <gtest/gtest.h>

#include <cctype>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "gantry/core/driver/operation.h"
#include "gantry/core/providers/openai/responses_api/streaming.h"
#include "gantry/core/providers/openai/wire/chat_wire.h"
#include "gantry/http_client/tls_client.h"
#include "peer.h"
#include "pump_peer_support.h"

namespace gantry_core::driver {
namespace {

using namespace std::chrono_literals;
using completion::ReplyEvent;
using gantry_http_client::testing::Peer;
namespace msg = completion::message;
using testing::FixedWire;
using testing::poll_until_ready;
using testing::query_escaped;
using testing::read_fixture;
using testing::ReaderFactory;

// Returns a factory, not a reader, so whoever holds it gets a new reader with default quirks on
// each call and no parse state carries over between replies.
ReaderFactory chat_reader() {
  return [] { return providers::openai::make_chat_reader(catalog::openai::Quirks{}); };
}

// The reply is chosen entirely by the URL: `body` travels in the query and therefore has to be
// escaped. `stream` selects both the server route (pieces of 13, or one JSON content type) and the
// mode passed to `open_reply`, so the two cannot disagree.
completion::ReplyStream open_stream(Peer& peer, const std::string& body, ReaderFactory reader,
                                    bool stream = true) {
  gantry_http_client::TlsClientSettings settings;
  settings.proxies = {};
  const std::string route = stream ? "/raw?chunk=13" : "/raw?type=application/json";
  auto wire = std::make_shared<FixedWire>(peer.url(route + "&body=" + query_escaped(body)),
                                          std::move(reader));
  // The connection is a local and is destroyed on return, so callers poll the returned stream
  // without it.
  WireConnection connection(
      wire, ConnectionSettings{gantry_http_client::build_http_client(settings), 2s});
  auto opened = connection.open_reply(
      completion::CompletionRequest::with_messages(
          {msg::Message{msg::Message::User{{msg::UserContent(msg::Text{"hi", {}, {}})}}}}),
      stream, nullptr, std::nullopt);
  // Throws because gtest's ASSERT macros work only in functions returning void. GoogleTest reports
  // the exception as a failure of the calling test.
  if (!opened) throw std::runtime_error(opened.error().text());
  return std::move(*opened);
}

// Drives the collecting future to its end. An error inside the reply comes back in
// `Collected::result` for the test to inspect, whereas a failure to open the stream throws from
// `open_stream`.
completion::Collected read_reply(Peer& peer, const std::string& body, ReaderFactory reader,
                                 bool stream = true) {
  auto future = completion::collect_reply(open_stream(peer, body, std::move(reader), stream));
  return poll_until_ready([&](const serve::Waker& waker) { return future->poll(waker); });
}

// Every event of the stream up to its end.
std::vector<ReplyEvent> events_of(completion::ReplyStream stream) {
  std::vector<ReplyEvent> out;
  for (;;) {
    auto poll =
        poll_until_ready([&](const serve::Waker& waker) -> std::optional<completion::ReplyPoll> {
          auto next = stream.poll(waker);
          // An empty optional means "not ready yet" to the polling helper. The ended state must
          // not be mapped to it as well, or the wait would have no result to return at the end of
          // the stream.
          if (next.state == completion::ReplyPoll::State::pending) return std::nullopt;
          return next;
        });
    // Tested before `poll.event` is dereferenced, since the end of the stream is a state and not
    // an event.
    if (poll.state == completion::ReplyPoll::State::ended) return out;
    out.push_back(std::move(*poll.event));
  }
}

TEST(ChatPumpPeer, StreamedAndWholeRepliesFinishWithTheirItemsUsageAndStop) {
  Peer peer = Peer::node("server.mjs");
  {
    auto collected = read_reply(peer, read_fixture("chat_tools_index.sse"), chat_reader());
    ASSERT_TRUE(collected.result) << collected.result.error().text();
    const auto& reply = *collected.result;
    ASSERT_EQ(reply.content.size(), 3U);
    EXPECT_EQ(std::get<msg::Text>(reply.content[0]).text, "Looking.");
    // Compared as parsed JSON, so spacing in the streamed argument text makes no difference.
    EXPECT_EQ(std::get<msg::ToolCall>(reply.content[1]).function.arguments,
              json::Value::parse(R"({"city":"Oslo"})"));
    EXPECT_EQ(std::get<msg::ToolCall>(reply.content[2]).function.name, "get_time");
    EXPECT_EQ(reply.stop, (msg::StopReason{msg::StopReason::Kind::tool_use, {}}));
    // The recorded reply beside the stream.
    ASSERT_TRUE(reply.raw);
    // Although the reply came as a stream, its raw record has the shape of a whole reply: the
    // calls sit under `message`, with both gathered in one array.
    EXPECT_EQ(reply.raw->at("choices").at(0).at("message").at("tool_calls").size(), 2U);
  }
  {
    // The same reader takes an unstreamed body. The values are distinct so that a mix-up shows:
    // `prompt_tokens` 3 must become `input_tokens`, "length" the stop kind, and "w" the response
    // id.
    auto collected = read_reply(
        peer,
        R"({"id":"w","object":"chat.completion","model":"m-1","choices":[{"index":0,)"
        R"("message":{"role":"assistant","content":"Whole."},"finish_reason":"length"}],)"
        R"("usage":{"prompt_tokens":3,"completion_tokens":2,"total_tokens":5}})",
        chat_reader(), false);
    ASSERT_TRUE(collected.result) << collected.result.error().text();
    const auto& reply = *collected.result;
    EXPECT_EQ(std::get<msg::Text>(reply.content.at(0)).text, "Whole.");
    EXPECT_EQ(reply.stop, (msg::StopReason{msg::StopReason::Kind::length, {}}));
    EXPECT_EQ(reply.usage.input_tokens, 3U);
    EXPECT_EQ(reply.origin.response_id, "w");
  }
}

TEST(ChatPumpPeer, TheBodyEndFinishesOnlyAReplyWhoseFinishWasSeen) {
  Peer peer = Peer::node("server.mjs");
  // Neither chunk is followed by "[DONE]", so the end of the body is the sole end signal in both
  // cases below. The blank line closes the event.
  const std::string text = R"(data: {"id":"c","choices":[{"index":0,"delta":{"content":"Hi"}}]})"
                           "\n\n";
  // Carries an empty delta, so it adds no text and supplies just the finish reason and the usage.
  const std::string finish =
      R"(data: {"id":"c","choices":[{"index":0,"delta":{},"finish_reason":"stop"}],)"
      R"("usage":{"prompt_tokens":4,"completion_tokens":1}})"
      "\n\n";
  {
    auto collected = read_reply(peer, text + finish, chat_reader());
    ASSERT_TRUE(collected.result) << collected.result.error().text();
    EXPECT_EQ(std::get<msg::Text>(collected.result->content.at(0)).text, "Hi");
    // A finish reason of "stop" equals a default-constructed `StopReason`.
    EXPECT_EQ(collected.result->stop, msg::StopReason{});
    EXPECT_EQ(collected.result->usage.output_tokens, 1U);
  }
  {
    // The text arrives intact but no finish reason does, so the call must fail and not pass "Hi"
    // off as a complete reply.
    auto collected = read_reply(peer, text, chat_reader());
    ASSERT_FALSE(collected.result);
    EXPECT_EQ(collected.result.error().text(),
              "ResponseError: the reply ended before the provider ended it");
  }
}

TEST(ChatPumpPeer, AnErrorChunkEndsTheCallAfterTheItemsAlreadyQueued) {
  Peer peer = Peer::node("server.mjs");
  // Reads single events instead of a collected reply, because the order of the text and the
  // failure is what matters here.
  auto events = events_of(open_stream(peer, read_fixture("chat_error.sse"), chat_reader()));
  ASSERT_FALSE(events.empty());
  // The failure has to be the last event, with nothing queued behind it.
  const auto* failed = std::get_if<ReplyEvent::Failed>(&events.back().value);
  ASSERT_NE(failed, nullptr);
  const auto* reply = failed->error.provider_reply();
  ASSERT_NE(reply, nullptr) << failed->error.text();
  // The provider's JSON is kept as the error body, so its message and code stay available to the
  // caller.
  EXPECT_EQ(reply->body, R"({"error":{"message":"upstream overloaded","code":502}})");
  bool delta_before = false;
  // The bound leaves out the last event, which is the failure: with three events, `i` takes 0 and
  // 1. The text must therefore have come before it.
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    if (const auto* delta = std::get_if<ReplyEvent::TextDelta>(&events[i].value)) {
      delta_before = delta_before || delta->text == "Partial";
    }
  }
  EXPECT_TRUE(delta_before);
}

TEST(ChatPumpPeer, OnlyTheGatewayReaderPassesANativeItemOn) {
  Peer peer = Peer::node("server.mjs");
  const std::string native = R"({"type":"web_search_call","id":"ws_1","status":"completed"})";
  std::string body = read_fixture("responses_text.sse");
  // The item goes in front of the recorded stream as an event of its own. Without the blank line
  // it would run into the fixture's first event.
  body.insert(0, "data: " + native + "\n\n");
  for (bool gateway : {true, false}) {
    // `gateway` is captured by value because the factory is moved into the wire and is called from
    // there.
    auto events = events_of(open_stream(
        peer, body, [gateway] { return providers::openai::make_responses_reader(gateway); }));
    std::vector<json::Value> raw;
    for (const auto& event : events) {
      // Without this check, a stream that failed early would also leave `raw` empty and the case
      // without the gateway would pass for the wrong reason.
      ASSERT_FALSE(event.is_failed()) << std::get<ReplyEvent::Failed>(event.value).error.text();
      if (const auto* payload = std::get_if<ReplyEvent::RawPayload>(&event.value)) {
        raw.push_back(payload->value);
      }
    }
    if (gateway) {
      ASSERT_EQ(raw.size(), 1U);
      EXPECT_EQ(raw[0], json::Value::parse(native));
    } else {
      EXPECT_TRUE(raw.empty());
    }
  }
}

}  // namespace
}  // namespace gantry_core::driver
