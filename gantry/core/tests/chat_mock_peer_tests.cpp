// The Chat Completions request sent through the driver's transport to the loopback mock
// provider (tests/peers/mock-provider): the mock's request log holds the body and headers the
// writer produced, byte for byte; a streamed reply arrives event by event; a 429 with
// Retry-After comes back as a retryable provider error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "gantry/core/driver/transport.h"
#include "gantry/core/providers/openai/wire/chat.h"
#include "gantry/core/providers/openai/wire/chat_recorder.h"
#include "gantry/http_client/tls_client.h"
#include "peer.h"

namespace gantry_core::providers::openai {
namespace {

using gantry_http_client::testing::Peer;
using gantry_http_client::testing::peers_dir;
using gantry_http_client::testing::run;
using json::Value;
namespace message = completion::message;

// Sends prepared chat requests over a local connection to a scripted mock process and checks both
// directions of the exchange. `Mock` writes the script to a directory of its own, starts the
// process and later reads back what it logged; `mock_chat` points a chat at its port, `send` turns
// the prepared request into a transport call, and `drain_all` collects the frames. The `Mock` has
// to outlive the exchange and the reading of the log, because its destructor stops the process and
// deletes the directory.
struct Mock {
  std::filesystem::path dir;
  Peer peer;

  explicit Mock(const std::string& script) {
    dir = std::filesystem::temp_directory_path() /
          ("mock-provider-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "script.json") << script;
    peer = Peer::start({"node", peers_dir() + "/mock-provider/server.mjs",
                        (dir / "script.json").string(), (dir / "log.jsonl").string()});
  }
  ~Mock() {
    // Assigning an empty peer lets go of the process before its directory is removed; the other
    // way round, the log would be deleted while the mock could still be writing to it. The removal
    // takes an error code, so a failed cleanup does not throw out of the destructor.
    peer = Peer();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  std::vector<Value> log() const {
    std::vector<Value> out;
    std::ifstream in(dir / "log.jsonl");
    for (std::string line; std::getline(in, line);)
      out.push_back(Value::parse(line));
    return out;
  }
  // The number keeps two mocks of one test process apart, and the process id in the directory name
  // keeps parallel test processes apart.
  static int& counter() {
    static int n = 0;
    return n;
  }
};

driver::TransportReply send(const PreparedChatRequest& prepared) {
  auto request =
      *gantry_http::make_request("POST", prepared.url, gantry_http::Bytes::copy(prepared.body));
  for (const auto& entry : prepared.headers) {
    (void)gantry_http::add_header(request, entry.name, entry.value.bytes, entry.value.sensitive);
  }
  gantry_http_client::TlsClientSettings settings;
  settings.proxies = {};
  driver::TransportCall call(std::move(request), gantry_http_client::build_http_client(settings));
  // Only a streamed request gets a frame decoder. Without one the body is not cut into events,
  // which is why the rate-limit test expects a single item.
  if (prepared.streamed) {
    call.decoder = gantry_http::FrameDecoder::for_framing(0);
    call.framing = 0;
  }
  call.frame_hook = record_chat_reply;
  return run(driver::http_transport_send(std::move(call)));
}

asio::awaitable<std::vector<driver::FrameResult>> drain_all(driver::TransportStream stream) {
  std::vector<driver::FrameResult> items;
  for (;;) {
    auto next = stream.next();
    auto item = co_await std::move(next);
    // An empty item marks the end of the stream. A failed frame is not the end: it is kept in the
    // list as an error, and the rate-limit test relies on finding it there.
    if (!item) break;
    items.push_back(std::move(*item));
  }
  co_return items;
}

Chat mock_chat(const Mock& mock) {
  Chat chat;
  chat.provider.base_url = "http://127.0.0.1:" + std::to_string(mock.peer.port()) + "/v1";
  chat.provider.api_key = "sk-mock";
  chat.provider.dialect.name = "openrouter";
  chat.model = "m1";
  return chat;
}

TEST(ChatMockPeer, streamed_reply_and_the_logged_request_match_the_writer) {
  // The three objects each arrive as one payload, and the last entry is raw event-stream text, so
  // four items come back. The chunk that carries only usage has no choices and still counts as an
  // item.
  Mock mock(R"({"replies":[{"route":"/v1/chat/completions","events":[
    {"id":"c1","model":"m1","choices":[{"index":0,"delta":{"role":"assistant","content":"Hel"}}]},
    {"id":"c1","model":"m1","choices":[{"index":0,"delta":{"content":"lo"},"finish_reason":"stop"}]},
    {"id":"c1","model":"m1","choices":[],"usage":{"prompt_tokens":3,"completion_tokens":2}},
    "data: [DONE]\n\n"]}]})");
  auto chat = mock_chat(mock);
  auto request = completion::CompletionRequest::with_messages(
      {message::Message::user({message::Text{"hi", std::nullopt, {}}})});
  request.max_tokens = 10;
  auto prepared = prepare_chat_request(chat, request, true);
  ASSERT_TRUE(prepared);
  auto reply = send(*prepared);
  ASSERT_EQ(reply.status, 200);
  auto items = run(drain_all(reply.body));
  ASSERT_EQ(items.size(), 4u);
  ASSERT_TRUE(items[0]);
  EXPECT_EQ(Value::parse(items[0]->bytes)["choices"][0]["delta"]["content"], "Hel");
  EXPECT_EQ(items[3]->bytes, "[DONE]");

  auto log = mock.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["path"], "/v1/chat/completions");
  // The logged body is a string, so this compares bytes and not JSON values; a changed key order
  // or added space would fail. The literal below also pins the writer's output, so an edit to the
  // writer cannot pass just because both sides changed together.
  EXPECT_EQ(log[0]["body"], prepared->body);
  EXPECT_EQ(
      log[0]["body"],
      R"({"model":"m1","messages":[{"role":"user","content":"hi"}],"max_tokens":10,"stream_options":{"include_usage":true},"stream":true})");
  EXPECT_EQ(log[0]["headers"]["authorization"], "Bearer sk-mock");
  EXPECT_EQ(log[0]["headers"]["content-type"], "application/json");
}

TEST(ChatMockPeer, a_rate_limit_with_retry_after_is_a_retryable_provider_error) {
  Mock mock(
      R"([{"status":429,"headers":{"retry-after":"2"},"body":{"error":{"message":"slow down","type":"rate_limit_error"}}}])");
  auto chat = mock_chat(mock);
  auto prepared =
      prepare_chat_request(chat,
                           completion::CompletionRequest::with_messages(
                               {message::Message::user({message::Text{"hi", std::nullopt, {}}})}),
                           false);
  ASSERT_TRUE(prepared);
  auto reply = send(*prepared);
  auto items = run(drain_all(reply.body));
  ASSERT_EQ(items.size(), 1u);
  // The 429 does not make `send` fail. It comes out of the body stream as that stream's only item,
  // so a caller has to read the stream to learn of it.
  ASSERT_FALSE(items[0]);
  const auto& error = items[0].error();
  ASSERT_TRUE(error.provider_reply());
  EXPECT_EQ(error.provider_reply()->status, 429);
  EXPECT_TRUE(completion::to_error_record(error).retryable);
}

}  // namespace
}  // namespace gantry_core::providers::openai
