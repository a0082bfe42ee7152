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
#include "mock_driver_support.h"
#include "scoped_env.h"

namespace gantry_core::driver {
namespace {

using namespace std::chrono_literals;
using gantry_core::testing::MockProvider;
using gantry_core::testing::streamed_fixture;
using json::Value;
namespace msg = completion::message;

constexpr std::string_view chat_route = "/v1/chat/completions";
constexpr std::string_view responses_route = "/v1/responses";

gantry_http::HttpClient loopback_http() {
  gantry_http_client::TlsClientSettings settings;
  settings.proxies = {};
  return gantry_http_client::build_http_client(settings);
}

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

completion::CompletionRequest plain_request() {
  completion::CompletionRequest request;
  request.messages = {std::make_shared<const msg::Message>(msg::Message::system("be brief")),
                      std::make_shared<const msg::Message>(
                          msg::Message::user({msg::Text{"hi", std::nullopt, {}}}))};
  request.temperature = 0.5;
  request.max_tokens = 100;
  return request;
}

completion::Collected collect(const DynModel& model, completion::CompletionRequest request,
                              bool stream = true) {
  auto opened = model.open_reply(std::move(request), stream, nullptr, std::nullopt);
  if (!opened) throw std::runtime_error(opened.error().text());
  auto future = completion::collect_reply(std::move(*opened));
  std::mutex mutex;
  std::condition_variable woken;
  bool wake = false;
  serve::Waker waker = [&] {
    std::lock_guard lock(mutex);
    wake = true;
    woken.notify_all();
  };
  const auto limit = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    if (auto ready = future->poll(waker)) return std::move(*ready);
    std::unique_lock lock(mutex);
    if (!woken.wait_until(lock, limit, [&] { return wake; })) {
      throw std::runtime_error("no reply within ten seconds");
    }
    wake = false;
  }
}

std::string describe(const msg::AssistantContent& content) {
  if (const auto* text = std::get_if<msg::Text>(&content)) return "text " + text->text;
  if (const auto* reasoning = std::get_if<msg::Reasoning>(&content)) {
    return "reasoning " + reasoning->text;
  }
  if (const auto* call = std::get_if<msg::ToolCall>(&content)) {
    return "call " + call->function.name + " " + call->function.arguments.dump();
  }
  return "other";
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

}  // namespace
}  // namespace gantry_core::driver

namespace gantry_core::driver {
namespace {

// The Messages wire through the registry's connection: "anthropic" at the mock's root.
catalog::ModelHandler connect_messages(const MockProvider& mock) {
  auto id = catalog::provider_defaults("anthropic");
  EXPECT_TRUE(id);
  catalog::ConnectOptions options;
  options.api_key = "sk-mock";
  std::string root = mock.base_url();
  options.base_url = root.substr(0, root.size() - 3);  // without "/v1"
  options.http = loopback_http();
  auto client = catalog::connect_from_env(
      nullptr, catalog::ModelSpec{.id = "claude-m1", .provider = *id, .display_name = "m1"},
      std::move(options));
  if (!client) throw std::runtime_error(client.error().text());
  if (!(*client)->model) throw std::runtime_error("the connection has no model client");
  return *client;
}

TEST(MockDriverPeer, MessagesRepliesStreamedWholeAndFailed) {
  constexpr std::string_view route = "/v1/messages";
  {
    MockProvider mock(Value::array({streamed_fixture(route, "messages_tool.sse")}));
    auto client = connect_messages(mock);
    auto collected = collect(*client->model, plain_request());
    ASSERT_TRUE(collected.result) << collected.result.error().text();
    std::vector<std::string> items;
    for (const auto& item : collected.result->content)
      items.push_back(describe(item));
    EXPECT_EQ(items, (std::vector<std::string>{"text Looking it up.",
                                               R"(call get_weather {"city":"Oslo"})"}));
    ASSERT_TRUE(collected.result->stop);
    EXPECT_EQ(collected.result->stop->kind, msg::StopReason::Kind::tool_use);
    EXPECT_EQ(collected.result->usage.input_tokens, 1210u);
    auto log = mock.log();
    ASSERT_EQ(log.size(), 1U);
    EXPECT_EQ(log[0]["path"], route);
    EXPECT_EQ(log[0]["headers"]["x-api-key"], "sk-mock");
    EXPECT_EQ(log[0]["headers"]["anthropic-version"], "2023-06-01");
    const Value body = Value::parse(log[0]["body"].get<std::string>());
    EXPECT_EQ(body["system"], Value::parse(R"([{"type":"text","text":"be brief"}])"));
    EXPECT_EQ(body["stream"], true);
  }
  {
    Value whole = Value::object();
    whole["route"] = route;
    whole["body"] = Value::parse(gantry_core::testing::fixture("messages_whole.json"));
    MockProvider mock(Value::array({whole}));
    auto client = connect_messages(mock);
    auto collected = collect(*client->model, plain_request(), false);
    ASSERT_TRUE(collected.result) << collected.result.error().text();
    ASSERT_GE(collected.result->content.size(), 2u);
    EXPECT_EQ(describe(collected.result->content[0]), "text The answer is 4.");
    EXPECT_FALSE(Value::parse(mock.log()[0]["body"].get<std::string>()).contains("stream"));
  }
  {
    Value overloaded = Value::object();
    overloaded["route"] = route;
    overloaded["status"] = 529;
    overloaded["body"] = Value::parse(
        R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})");
    MockProvider mock(Value::array({overloaded}));
    auto client = connect_messages(mock);
    auto collected = collect(*client->model, plain_request());
    ASSERT_FALSE(collected.result);
    EXPECT_NE(collected.result.error().text().find("Overloaded"), std::string::npos)
        << collected.result.error().text();
  }
}

// Ollama as a user configures it: the base URL from its variable and no key at all, so the
// request carries no credential header.
TEST(MockDriverPeer, OllamaFoundThroughItsVariableSendsNoCredentials) {
  MockProvider mock(Value::array({streamed_fixture("/v1/messages", "messages_tool.sse")}));
  test_support::ScopedEnv env{{"OLLAMA_API_BASE_URL", mock.base_url()},
                              {"OLLAMA_API_KEY", std::nullopt}};
  auto id = catalog::provider_defaults("ollama");
  ASSERT_TRUE(id);
  catalog::ConnectOptions options;
  options.format = catalog::WireFormat::anthropic;  // Ollama speaks the Chat format as well
  options.http = loopback_http();
  auto client = catalog::connect_from_env(
      nullptr, catalog::ModelSpec{.id = "qwen3:8b", .provider = *id, .display_name = "q"},
      std::move(options));
  ASSERT_TRUE(client) << client.error().text();
  auto request = plain_request();
  request.max_tokens.reset();  // the dialect's fixed cap applies
  auto collected = collect(*(*client)->model, request);
  ASSERT_TRUE(collected.result) << collected.result.error().text();
  ASSERT_EQ(collected.result->content.size(), 2u);
  EXPECT_EQ(describe(collected.result->content[1]), R"(call get_weather {"city":"Oslo"})");
  auto log = mock.log();
  ASSERT_EQ(log.size(), 1U);
  EXPECT_EQ(log[0]["path"], "/v1/messages");
  EXPECT_FALSE(log[0]["headers"].contains("authorization"));
  EXPECT_FALSE(log[0]["headers"].contains("x-api-key"));
  EXPECT_EQ(Value::parse(log[0]["body"].get<std::string>())["max_tokens"], 4096);
}

}  // namespace
}  // namespace gantry_core::driver

namespace gantry_core::driver {
namespace {

// Gemini has no base-URL variable: the connection is made in process with the connect options.
catalog::ModelHandler connect_gemini(const MockProvider& mock) {
  auto id = catalog::provider_defaults("gcp.gemini");
  EXPECT_TRUE(id);
  catalog::ConnectOptions options;
  options.api_key = "g-mock";
  std::string root = mock.base_url();
  options.base_url = root.substr(0, root.size() - 3);  // without "/v1"
  options.http = loopback_http();
  auto client = catalog::connect_from_env(
      nullptr,
      catalog::ModelSpec{.id = "gemini-3-pro-preview", .provider = *id, .display_name = "g"},
      std::move(options));
  if (!client) throw std::runtime_error(client.error().text());
  if (!(*client)->model) throw std::runtime_error("the connection has no model client");
  return *client;
}

TEST(MockDriverPeer, GeminiRepliesStreamedWholeAndBlocked) {
  constexpr std::string_view route = "/v1beta/models";
  {
    MockProvider mock(Value::array({streamed_fixture(route, "gemini_tool.sse")}));
    auto client = connect_gemini(mock);
    auto collected = collect(*client->model, plain_request());
    ASSERT_TRUE(collected.result) << collected.result.error().text();
    std::vector<std::string> items;
    for (const auto& item : collected.result->content)
      items.push_back(describe(item));
    EXPECT_EQ(items, (std::vector<std::string>{"text I will look it up.",
                                               R"(call lookup {"word":"cat","n":2})",
                                               R"(call lookup {"word":"dog"})"}));
    EXPECT_EQ(collected.result->usage.input_tokens, 22u);
    auto log = mock.log();
    ASSERT_EQ(log.size(), 1U);
    EXPECT_EQ(log[0]["path"], "/v1beta/models/gemini-3-pro-preview:streamGenerateContent");
    EXPECT_EQ(log[0]["query"], "alt=sse&key=g-mock");
    EXPECT_FALSE(log[0]["headers"].contains("x-goog-api-key"));
    const Value body = Value::parse(log[0]["body"].get<std::string>());
    EXPECT_EQ(body["systemInstruction"],
              Value::parse(R"({"parts":[{"text":"be brief"}],"role":"model"})"));
    EXPECT_EQ(body["generationConfig"],
              Value::parse(R"({"temperature":0.5,"maxOutputTokens":100})"));
  }
  {
    Value whole = Value::object();
    whole["route"] = route;
    whole["body"] = Value::parse(
        R"({"candidates":[{"content":{"parts":[{"text":"Four."}],"role":"model"},"finishReason":"STOP","index":0}],"usageMetadata":{"promptTokenCount":3,"candidatesTokenCount":1},"modelVersion":"gemini-3-pro-preview","responseId":"w1"})");
    MockProvider mock(Value::array({whole}));
    auto client = connect_gemini(mock);
    auto collected = collect(*client->model, plain_request(), false);
    ASSERT_TRUE(collected.result) << collected.result.error().text();
    ASSERT_EQ(collected.result->content.size(), 1u);
    EXPECT_EQ(describe(collected.result->content[0]), "text Four.");
    EXPECT_EQ(mock.log()[0]["query"], "key=g-mock");
  }
  {
    MockProvider mock(Value::array({streamed_fixture(route, "gemini_blocked.sse")}));
    auto client = connect_gemini(mock);
    auto collected = collect(*client->model, plain_request());
    ASSERT_FALSE(collected.result);
    EXPECT_NE(
        collected.result.error().text().find("Gemini blocked the prompt: block_reason=SAFETY"),
        std::string::npos)
        << collected.result.error().text();
  }
  {
    Value overloaded = Value::object();
    overloaded["route"] = route;
    overloaded["status"] = 503;
    overloaded["body"] = Value::parse(
        R"({"error":{"code":503,"message":"The model is overloaded. Please try again later.","status":"UNAVAILABLE"}})");
    MockProvider mock(Value::array({overloaded}));
    auto client = connect_gemini(mock);
    auto collected = collect(*client->model, plain_request());
    ASSERT_FALSE(collected.result);
    EXPECT_NE(collected.result.error().text().find("The model is overloaded."), std::string::npos)
        << collected.result.error().text();
  }
}

}  // namespace
}  // namespace gantry_core::driver
