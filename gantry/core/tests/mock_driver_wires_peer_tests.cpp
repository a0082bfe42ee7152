// The Messages and Gemini wires end to end, and Ollama's connection found through its variable:
// a connection made by `connect_from_env`, the driver, the HTTP client and the loopback mock
// provider, and the reply collected as a caller collects it (mock_driver_peer_tests.cpp has the
// two OpenAI-compatible wires).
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

// The Messages wire through the registry's connection: "anthropic" at the mock's root.
catalog::ModelHandler connect_messages(const MockProvider& mock) {
  auto id = catalog::provider_defaults("anthropic");
  // A function that returns a value can't use the ASSERT macros, which return void, so this check
  // only records a failure. The two throws below end the test instead: gtest catches an exception
  // that leaves a test body and reports it as that test's failure.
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
  // The tests dereference `client->model` with no check of their own, so a connection without a
  // model must stop here.
  if (!(*client)->model) throw std::runtime_error("the connection has no model client");
  return *client;
}

TEST(MockDriverPeer, MessagesRepliesStreamedWholeAndFailed) {
  constexpr std::string_view route = "/v1/messages";
  {
    // The script holds a single reply, and each block starts its own mock, so the log read below
    // has this block's requests alone. The log has to be read inside the block, because the mock's
    // destructor deletes the folder it lies in.
    MockProvider mock(Value::array({streamed_fixture(route, "messages_tool.sse")}));
    auto client = connect_messages(mock);
    auto collected = collect(*client->model, plain_request());
    ASSERT_TRUE(collected.result) << collected.result.error().text();
    std::vector<std::string> items;
    // Each part of the reply becomes one line of text, so a single comparison covers the number of
    // parts, their order and their content, with the tool's arguments joined into one JSON text.
    for (const auto& item : collected.result->content)
      items.push_back(describe(item));
    EXPECT_EQ(items, (std::vector<std::string>{"text Looking it up.",
                                               R"(call get_weather {"city":"Oslo"})"}));
    // The stop reason is optional, and the next line dereferences it, so its absence has to end
    // the test here.
    ASSERT_TRUE(collected.result->stop);
    EXPECT_EQ(collected.result->stop->kind, msg::StopReason::Kind::tool_use);
    EXPECT_EQ(collected.result->usage.input_tokens, 1210u);
    auto log = mock.log();
    // Exactly one entry also shows that the reply was collected without a second request. The size
    // must hold before `log[0]` is used.
    ASSERT_EQ(log.size(), 1U);
    EXPECT_EQ(log[0]["path"], route);
    EXPECT_EQ(log[0]["headers"]["x-api-key"], "sk-mock");
    EXPECT_EQ(log[0]["headers"]["anthropic-version"], "2023-06-01");
    // The log keeps the request body as a string inside its own JSON line, so it takes a second
    // parse before its fields can be compared.
    const Value body = Value::parse(log[0]["body"].get<std::string>());
    EXPECT_EQ(body["system"], Value::parse(R"([{"type":"text","text":"be brief"}])"));
    EXPECT_EQ(body["stream"], true);
  }
  {
    // This reply gives "body" where a streamed one gives "events", so it is built by hand from a
    // JSON fixture and not by `streamed_fixture`.
    Value whole = Value::object();
    whole["route"] = route;
    whole["body"] = Value::parse(gantry_core::testing::fixture("messages_whole.json"));
    MockProvider mock(Value::array({whole}));
    auto client = connect_messages(mock);
    // The `false` asks for the reply in one piece. Its effect shows in the request: the streamed
    // call above sends "stream": true, while here the field must be absent altogether, not merely
    // false.
    auto collected = collect(*client->model, plain_request(), false);
    ASSERT_TRUE(collected.result) << collected.result.error().text();
    ASSERT_GE(collected.result->content.size(), 2u);
    EXPECT_EQ(describe(collected.result->content[0]), "text The answer is 4.");
    EXPECT_FALSE(Value::parse(mock.log()[0]["body"].get<std::string>()).contains("stream"));
  }
  {
    Value overloaded = Value::object();
    overloaded["route"] = route;
    // The failure comes as an HTTP status with a JSON error body. The test asks only that the
    // provider's message survives somewhere in the error text, so the wording around it may change
    // without breaking the test.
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
  // The variables have to be in place before `connect_from_env` runs, since the options below set
  // neither a base URL nor a key. The URL keeps its "/v1" here, unlike in `connect_messages`, and
  // the request is still expected at "/v1/messages", with the prefix once.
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
  // `plain_request` comes with a limit of its own, which the Gemini test sees as 100 in its body.
  // It has to be cleared here for the 4096 checked at the end to show the fallback.
  request.max_tokens.reset();  // the dialect's fixed cap applies
  auto collected = collect(*(*client)->model, request);
  ASSERT_TRUE(collected.result) << collected.result.error().text();
  ASSERT_EQ(collected.result->content.size(), 2u);
  EXPECT_EQ(describe(collected.result->content[1]), R"(call get_weather {"city":"Oslo"})");
  auto log = mock.log();
  ASSERT_EQ(log.size(), 1U);
  EXPECT_EQ(log[0]["path"], "/v1/messages");
  // A check for absence would also pass on a misspelt name. "x-api-key" is the same spelling under
  // which the Messages test finds its key in the log.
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
  // As in `connect_messages`, the check here can only record a failure, and the throws below end
  // the test.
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
  // The route is only the beginning of the path: the logged one goes on with the model's name and
  // the method, as in "/v1beta/models/gemini-3-pro-preview:streamGenerateContent".
  constexpr std::string_view route = "/v1beta/models";
  {
    MockProvider mock(Value::array({streamed_fixture(route, "gemini_tool.sse")}));
    auto client = connect_gemini(mock);
    auto collected = collect(*client->model, plain_request());
    ASSERT_TRUE(collected.result) << collected.result.error().text();
    std::vector<std::string> items;
    for (const auto& item : collected.result->content)
      items.push_back(describe(item));
    // Both calls go to the same tool, so this also shows that they stay two separate calls in
    // their order, each with its own arguments and not merged by name.
    EXPECT_EQ(items, (std::vector<std::string>{"text I will look it up.",
                                               R"(call lookup {"word":"cat","n":2})",
                                               R"(call lookup {"word":"dog"})"}));
    EXPECT_EQ(collected.result->usage.input_tokens, 22u);
    auto log = mock.log();
    ASSERT_EQ(log.size(), 1U);
    EXPECT_EQ(log[0]["path"], "/v1beta/models/gemini-3-pro-preview:streamGenerateContent");
    // The key travels in the query and not in a header, so the next line checks that it isn't sent
    // a second time as "x-goog-api-key". The comparison is on the whole string, so the order of
    // the two parameters counts.
    EXPECT_EQ(log[0]["query"], "alt=sse&key=g-mock");
    EXPECT_FALSE(log[0]["headers"].contains("x-goog-api-key"));
    const Value body = Value::parse(log[0]["body"].get<std::string>());
    EXPECT_EQ(body["systemInstruction"],
              Value::parse(R"({"parts":[{"text":"be brief"}],"role":"model"})"));
    // The whole object is compared, so an extra setting slipping into the request fails the test
    // as surely as a wrong value.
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
    // Without streaming the query loses "alt=sse" and keeps the key, the counterpart of the query
    // checked in the first block.
    EXPECT_EQ(mock.log()[0]["query"], "key=g-mock");
  }
  {
    // No status is set in this script entry, unlike in the 503 case below: the refusal is told by
    // the events themselves, and the collected result must still be an error, not an empty reply.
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
    // Only the first sentence of the provider's message is looked for, which leaves the rest of
    // the error text free to change.
    EXPECT_NE(collected.result.error().text().find("The model is overloaded."), std::string::npos)
        << collected.result.error().text();
  }
}

}  // namespace
}  // namespace gantry_core::driver
