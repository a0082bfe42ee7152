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

namespace gantry_core::driver {
namespace {

using namespace std::chrono_literals;
using gantry_http_client::testing::Peer;
namespace msg = completion::message;

std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(RESPONSES_FIXTURES_DIR) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string query_escaped(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      constexpr char hex[] = "0123456789ABCDEF";
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// A wire that sends an empty body to a fixed URL and reads the reply as Responses events.
class ResponsesTestWire final : public WireDriver {
 public:
  explicit ResponsesTestWire(std::string url) : url_(std::move(url)) {}

  bool debug_text(std::string& out) const override {
    out += "ResponsesTest";
    return true;
  }
  std::string_view wire_name() const override { return "openai.responses"; }
  std::string_view provider_id() const override { return "openai"; }
  std::string_view model_id() const override { return "gpt-test"; }
  ModelTraits model_traits(std::string_view) const override { return {1, 0, 1, 1, 0}; }
  completion::Mapping map_option(completion::OptionKind,
                                 const completion::CompletionRequest&) const override {
    return completion::Mapping::nothing();
  }
  const catalog::ModelFacts& facts() const override { return facts_; }
  bool accepts_part(const msg::UserContent&) const override { return true; }
  std::string_view call_id_pointer() const override { return "/call_id"; }

  std::expected<WrittenRequest, completion::CompletionError> write_request(
      const completion::CompletionRequest&, bool stream) const override {
    auto request = gantry_http::make_request("POST", url_, gantry_http::Bytes::copy("{}"));
    if (!request) return std::unexpected(completion::CompletionError::from_http(request.error()));
    WrittenRequest written(std::move(*request));
    written.framing = stream ? 0 : 2;
    return written;
  }
  std::unique_ptr<ReplyReader> open_reader(bool) const override {
    return providers::openai::make_responses_reader();
  }

 private:
  std::string url_;
  catalog::ModelFacts facts_;
};

template <class Poll>
auto poll_until_ready(Poll poll) {
  std::mutex mutex;
  std::condition_variable woken;
  bool wake = false;
  serve::Waker waker = [&] {
    std::lock_guard lock(mutex);
    wake = true;
    woken.notify_all();
  };
  const auto limit = std::chrono::steady_clock::now() + 5s;
  for (;;) {
    if (auto ready = poll(waker)) return std::move(*ready);
    std::unique_lock lock(mutex);
    if (!woken.wait_until(lock, limit, [&] { return wake; })) {
      throw std::runtime_error("nothing came within five seconds");
    }
    wake = false;
  }
}

completion::Collected read_reply(Peer& peer, const std::string& body, bool stream = true) {
  gantry_http_client::TlsClientSettings settings;
  settings.proxies = {};
  WireConnection connection(
      std::make_shared<ResponsesTestWire>(peer.url(std::string(stream ? "/raw?chunk=13" : "/raw?type=application/json") +
                                         "&body=" + query_escaped(body))),
      ConnectionSettings{gantry_http_client::build_http_client(settings), 2s});
  auto opened = connection.open_reply(
      completion::CompletionRequest::with_messages(
          {msg::Message{msg::Message::User{{msg::UserContent(msg::Text{"hi", {}, {}})}}}}),
      stream, nullptr, std::nullopt);
  if (!opened) throw std::runtime_error(opened.error().text());
  auto future = completion::collect_reply(std::move(*opened));
  return poll_until_ready([&](const serve::Waker& waker) { return future->poll(waker); });
}

TEST(ResponsesPumpPeer, StreamedReplyWithTextReasoningAndToolCalls) {
  Peer peer = Peer::node("server.mjs");
  {
    auto collected = read_reply(peer, read_fixture("responses_text.sse"));
    ASSERT_TRUE(collected.result) << collected.result.error().text();
    const auto& reply = *collected.result;
    ASSERT_EQ(reply.content.size(), 2U);
    EXPECT_EQ(std::get<msg::Reasoning>(reply.content[0]).text, "Thinking about greetings.");
    EXPECT_EQ(std::get<msg::Text>(reply.content[1]).text, "Hello, wörld!");
    EXPECT_EQ(reply.usage.input_tokens, 12U);
    EXPECT_EQ(reply.origin.response_id, "resp_1");
    ASSERT_TRUE(reply.raw && reply.raw->is_object());
    EXPECT_EQ(reply.raw->at("status"), "completed");
    EXPECT_EQ(reply.raw->at("output").size(), 2U);
  }
  {
    auto collected = read_reply(peer, read_fixture("responses_call.sse"));
    ASSERT_TRUE(collected.result) << collected.result.error().text();
    const auto& reply = *collected.result;
    ASSERT_EQ(reply.content.size(), 2U);
    const auto& call = std::get<msg::ToolCall>(reply.content[0]);
    EXPECT_EQ(call.id, msg::CallId::provider("call_a"));
    EXPECT_EQ(call.function.arguments, json::Value::parse(R"({"city":"Oslo"})"));
    EXPECT_EQ(std::get<msg::ToolCall>(reply.content[1]).function.arguments,
              json::Value::parse(R"({"input":"a \"q\"bc"})"));
    ASSERT_TRUE(reply.stop);
    EXPECT_EQ(reply.stop->kind, msg::StopReason::Kind::tool_use);
  }
}

TEST(ResponsesPumpPeer, FailuresAndACutStream) {
  Peer peer = Peer::node("server.mjs");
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
    auto collected = read_reply(peer, c.body);
    ASSERT_FALSE(collected.result) << c.error;
    EXPECT_NE(collected.result.error().text().find(c.error), std::string::npos)
        << collected.result.error().text();
  }
}

TEST(ResponsesPumpPeer, WholeReplyObject) {
  Peer peer = Peer::node("server.mjs");
  auto collected = read_reply(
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
