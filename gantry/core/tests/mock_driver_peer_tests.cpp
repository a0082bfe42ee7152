// Both OpenAI-compatible wires end to end: a connection made by `connect_from_env` (base URL
// from the connect options), the driver's request preparation, the wire's writer, the HTTP
// client, the loopback mock provider, the transport and the pump with the wire's reader, and the
// reply collected as a caller collects it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "gantry/core/catalog/connect.h"
#include "gantry/core/catalog/providers.h"
#include "gantry/core/driver/operation.h"
#include "gantry/core/wires/openai_client.h"
#include "gantry/http_client/tls_client.h"
#include "mock_driver_peer_support.h"
#include "mock_driver_support.h"
#include "scoped_env.h"

namespace gantry_core::driver {
namespace {

using namespace std::chrono_literals;
using gantry_core::testing::MockProvider;
using gantry_core::testing::streamed_fixture;
using json::Value;
using testing::collect;
using testing::describe;
using testing::loopback_http;
using testing::plain_request;
namespace msg = completion::message;

constexpr std::string_view chat_route = "/v1/chat/completions";
constexpr std::string_view responses_route = "/v1/responses";

// "openrouter" connects over Chat Completions, "openai" over Responses.
catalog::ModelHandler connect(const MockProvider& mock, std::string_view provider) {
  auto id = catalog::provider_defaults(provider);
  EXPECT_TRUE(id) << provider;
  catalog::ConnectOptions options;
  options.api_key = "sk-mock";
  options.base_url = mock.base_url();
  options.http = loopback_http();
  auto client = catalog::connect_from_env(
      nullptr, catalog::ModelSpec{.id = "m1", .provider = *id, .display_name = "m1"},
      std::move(options));
  if (!client) throw std::runtime_error(client.error().text());
  if (!(*client)->model) throw std::runtime_error("the connection has no model client");
  return *client;
}

TEST(MockDriverPeer, StreamedRepliesOfBothWiresComeBackWhole) {
  struct Case {
    std::string_view provider;
    std::string_view route;
    std::string_view fixture;
    std::vector<std::string> items;
    msg::StopReason::Kind stop;
    std::optional<std::uint64_t> input_tokens;
  };
  const Case cases[] = {
      {"openrouter",
       chat_route,
       "chat_text.sse",
       {"reasoning Think first.", "text Héllo, world."},
       msg::StopReason::Kind::stop,
       9},
      {"openrouter",
       chat_route,
       "chat_tools_index.sse",
       {"text Looking.", R"(call get_weather {"city":"Oslo"})", "call get_time {}"},
       msg::StopReason::Kind::tool_use,
       std::nullopt},
      {"openai",
       responses_route,
       "responses_text.sse",
       {"reasoning Thinking about greetings.", "text Hello, wörld!"},
       msg::StopReason::Kind::stop,
       12},
      {"openai",
       responses_route,
       "responses_call.sse",
       {R"(call get_weather {"city":"Oslo"})", R"(call patch {"input":"a \"q\"bc"})"},
       msg::StopReason::Kind::tool_use,
       20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    MockProvider mock(Value::array({streamed_fixture(c.route, c.fixture)}));
    auto client = connect(mock, c.provider);
    auto collected = collect(*client->model, plain_request());
    ASSERT_TRUE(collected.result) << collected.result.error().text();
    const auto& reply = *collected.result;
    std::vector<std::string> items;
    for (const auto& item : reply.content)
      items.push_back(describe(item));
    EXPECT_EQ(items, c.items);
    ASSERT_TRUE(reply.stop);
    EXPECT_EQ(reply.stop->kind, c.stop) << reply.stop->text;
    EXPECT_EQ(reply.usage.input_tokens, c.input_tokens);

    auto log = mock.log();
    ASSERT_EQ(log.size(), 1U);
    EXPECT_EQ(log[0]["path"], c.route);
    EXPECT_EQ(log[0]["headers"]["authorization"], "Bearer sk-mock");
  }
}

// The bodies that reach the provider, as the driver prepared the request and the wire wrote it:
// the system message lifted into `instructions` on Responses, and the upstream's own stream
// options on Chat (this upstream reports usage without being asked).
TEST(MockDriverPeer, TheProviderReceivesTheWrittenBodies) {
  struct Case {
    std::string_view provider;
    std::string_view route;
    std::string_view fixture;
    std::string body;
  };
  const Case cases[] = {
      {"openrouter", chat_route, "chat_text.sse",
       R"({"model":"m1","messages":[{"role":"system","content":[{"type":"text","text":"be brief"}]},{"role":"user","content":"hi"}],"temperature":0.5,"max_tokens":100,"stream":true})"},
      {"openai", responses_route, "responses_text.sse",
       R"({"model":"m1","input":[{"type":"message","role":"user","content":[{"type":"input_text","text":"hi"}]}],"instructions":"be brief","max_output_tokens":100,"temperature":0.5,"stream":true})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider);
    MockProvider mock(Value::array({streamed_fixture(c.route, c.fixture)}));
    auto client = connect(mock, c.provider);
    auto collected = collect(*client->model, plain_request());
    ASSERT_TRUE(collected.result) << collected.result.error().text();
    auto log = mock.log();
    ASSERT_EQ(log.size(), 1U);
    EXPECT_EQ(log[0]["body"], c.body);
  }
}

// How a call fails when the provider refuses it, cuts the stream short or goes quiet. The pump
// never retries; the error says whether the turn layer may.
TEST(MockDriverPeer, RefusedCutAndStalledReplies) {
  const Value chat_chunk = Value::parse(
      R"({"id":"c","choices":[{"index":0,"delta":{"content":"Hal"},"finish_reason":null}]})");
  const Value responses_start = Value::parse(
      R"({"type":"response.created","response":{"id":"r","status":"in_progress","output":[]}})");
  struct Case {
    std::string_view name;
    std::string_view provider;
    std::string_view route;
    Value reply;  // the mock's scripted reply, without its route
    std::string error;
    bool retryable;
    std::chrono::milliseconds stall = 10s;
  };
  const Case cases[] = {
      {"a rate limit with Retry-After", "openrouter", chat_route,
       Value::parse(R"({"status":429,"headers":{"retry-after":"2"},)"
                    R"("body":{"error":{"message":"slow down","type":"rate_limit_error"}}})"),
       "ProviderResponseError: status 429: ", true},
      {"a Chat stream without its end", "openrouter", chat_route,
       Value{{"events", Value::array({chat_chunk})}},
       "ResponseError: the reply ended before the provider ended it", true},
      {"a Responses stream without its end", "openai", responses_route,
       Value{{"events", Value::array({responses_start})}},
       "ResponseError: the reply ended before the provider ended it", true},
      {"a stalled Chat stream", "openrouter", chat_route,
       Value{{"events", Value::array({chat_chunk, "data: [DONE]\n\n"})}, {"stall_after", 1}},
       "TimeoutError: the streamed reply sent nothing for 0.3s", true, 300ms},
      {"a stalled Responses stream", "openai", responses_route,
       Value{{"events", Value::array({responses_start})}, {"stall_after", 1}},
       "TimeoutError: the streamed reply sent nothing for 0.3s", true, 300ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Value reply = c.reply;
    reply["route"] = c.route;
    MockProvider mock(Value::array({reply}));
    auto client = connect(mock, c.provider);
    auto model =
        providers::openai::openai_connection(std::get<catalog::OpenAIConfig>(client->config), "m1",
                                             client->facts, client->http, c.stall);
    const auto started = std::chrono::steady_clock::now();
    auto collected = collect(*model, plain_request());
    ASSERT_FALSE(collected.result);
    const auto& error = collected.result.error();
    EXPECT_EQ(error.text().substr(0, c.error.size()), c.error) << error.text();
    const auto record = completion::to_error_record(error);
    EXPECT_EQ(record.retryable, c.retryable);
    if (c.reply.contains("status")) {
      EXPECT_EQ(record.http_status, c.reply["status"].get<std::uint16_t>());
      ASSERT_TRUE(error.provider_reply() && error.provider_reply()->headers);
      EXPECT_EQ(error.provider_reply()->headers->get("retry-after"), "2");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(mock.log().size(), 1U);
  }
}

// The stall rule a registry connection is given in its connect options: the time-out the
// stalled stream ends after, and whether the turn layer may try the call again.
TEST(MockDriverPeer, TheConnectOptionsSetTheStallRule) {
  const Value stalled = Value::parse(
      R"({"route":"/v1/chat/completions","stall_after":1,"events":[)"
      R"("data: {\"id\":\"c\",\"choices\":[{\"index\":0,\"delta\":{\"content\":\"Hal\"}}]}\n\n",)"
      R"("data: [DONE]\n\n"]})");
  for (const bool retried : {true, false}) {
    SCOPED_TRACE(retried ? "retried" : "final");
    MockProvider mock(Value::array({stalled}));
    catalog::ConnectOptions options;
    options.api_key = "sk-mock";
    options.base_url = mock.base_url();
    options.http = loopback_http();
    options.stall_timeout = 1s;
    options.stall_retried = retried;
    auto client = catalog::connect_from_env(
        nullptr,
        catalog::ModelSpec{.id = "m1",
                           .provider = *catalog::provider_defaults("openrouter"),
                           .display_name = "m1"},
        std::move(options));
    ASSERT_TRUE(client && (*client)->model);
    EXPECT_EQ((*client)->time_span, 1s);
    auto collected = collect(*(*client)->model, plain_request());
    ASSERT_FALSE(collected.result);
    EXPECT_EQ(collected.result.error().text(),
              "TimeoutError: the streamed reply sent nothing for 1s");
    EXPECT_EQ(completion::to_error_record(collected.result.error()).retryable, retried);
  }
}

}  // namespace
}  // namespace gantry_core::driver
