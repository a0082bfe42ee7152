// The Messages request writer: URL, headers and body byte for byte, the beta list, the body
// edits of streamed and URL-addressed calls, max_tokens, and the final marker budget.
#include <gtest/gtest.h>

#include "gantry/core/catalog/model_spec.h"
#include "gantry/core/catalog/providers.h"
#include "gantry/core/providers/anthropic/wire.h"
#include "wire_test_support.h"

namespace gantry_core::providers::anthropic {
namespace {

using completion::CompletionRequest;
using json::Value;
namespace message = completion::message;

Messages wire_with_key(std::string_view dialect_name, std::optional<std::string> key = "sk-test") {
  auto dialect = catalog::builtin_dialects(dialect_name);
  AnthropicConfig config{key, "https://up.test", "2023-06-01",
                         {},  *dialect,          catalog::Addressing::body};
  return build_messages(config, "claude-sonnet-4-5", catalog::ModelFacts{nullptr, nullptr});
}

CompletionRequest hello() {
  return CompletionRequest::with_messages(
      {message::Message::user({message::Text{"hello", {}, {}}})});
}

using wire_test::tool;

// "name: value" lines, sensitive values shown as they are.
std::string header_lines(const gantry_http::HeaderMap& headers) {
  std::string out;
  for (const auto& entry : headers)
    out += entry.name + ": " + entry.value.bytes + "\n";
  return out;
}

TEST(messages_writer, whole_and_streamed_requests_byte_for_byte) {
  auto whole = write_messages_request(wire_with_key("anthropic"), hello(), false);
  ASSERT_TRUE(whole) << whole.error().text();
  EXPECT_EQ(whole->url, "https://up.test/v1/messages");
  EXPECT_EQ(header_lines(whole->headers),
            "x-api-key: sk-test\nanthropic-version: 2023-06-01\ncontent-type: application/json\n");
  EXPECT_TRUE(whole->headers.find("x-api-key")->sensitive);
  EXPECT_EQ(whole->request_id_header, "request-id");
  EXPECT_EQ(
      whole->body,
      R"({"model":"claude-sonnet-4-5","messages":[{"role":"user","content":[{"type":"text","text":"hello"}]}],"max_tokens":64000})");

  // Streamed with tools: the stream flag, the default tool choice, and the tool-input beta
  // once even when the configured betas already name it.
  Messages beta = wire_with_key("anthropic");
  beta.tool_input_streaming = ToolInputStreaming::beta_header;
  beta.provider.betas = {"fine-grained-tool-streaming-2025-05-14", "other-beta"};
  CompletionRequest with_tool = hello();
  with_tool.tools = {tool("lookup")};
  auto streamed = write_messages_request(beta, with_tool, true);
  ASSERT_TRUE(streamed) << streamed.error().text();
  EXPECT_EQ(streamed->headers.get("anthropic-beta"),
            "fine-grained-tool-streaming-2025-05-14,other-beta");
  const Value body = Value::parse(streamed->body);
  EXPECT_EQ(body["stream"], true);
  EXPECT_EQ(body["tool_choice"], Value::parse(R"({"type":"auto"})"));
  EXPECT_FALSE(Value::parse(whole->body).contains("stream"));
}

TEST(messages_writer, credentials_by_dialect_and_header_refusals) {
  struct Case {
    std::string_view dialect;
    std::optional<std::string> key;
    std::string expected_auth;  // the credential lines
  };
  const Case cases[] = {
      {"ollama", std::nullopt, ""},
      {"ollama", "", ""},
      {"ollama", "k1", "authorization: Bearer k1\n"},
      {"anthropic", "", "x-api-key: \n"},
  };
  for (const Case& c : cases) {
    auto written = write_messages_request(wire_with_key(c.dialect, c.key), hello(), false);
    ASSERT_TRUE(written) << written.error().text();
    std::string lines = header_lines(written->headers);
    lines = lines.substr(0, lines.find("anthropic-version"));
    EXPECT_EQ(lines, c.expected_auth) << c.dialect;
  }
  Messages broken = wire_with_key("anthropic");
  broken.provider.version = "2023\n06";
  auto refused = write_messages_request(broken, hello(), false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "RequestError: failed to parse header value");
}

TEST(messages_writer, url_addressing_options_and_max_tokens) {
  Messages url = wire_with_key("anthropic");
  url.provider.addressing = catalog::Addressing::url;
  CompletionRequest request = hello();
  request.options.top_p = 0.5;
  request.max_tokens = 100;
  request.additional_params = Value::parse(R"({"metadata":{"user_id":"u"}})");
  auto written = write_messages_request(url, request, false);
  ASSERT_TRUE(written) << written.error().text();
  EXPECT_EQ(
      written->body,
      R"({"messages":[{"role":"user","content":[{"type":"text","text":"hello"}]}],"max_tokens":100,"top_p":0.5,"metadata":{"user_id":"u"},"anthropic_version":"2023-06-01"})");

  Messages no_default = wire_with_key("anthropic");
  no_default.default_max_tokens.reset();
  auto missing = write_messages_request(no_default, hello(), false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "RequestError: `max_tokens` must be set for Anthropic");
  CompletionRequest other = hello();
  other.model = "claude-opus-4-9";
  auto family = write_messages_request(no_default, other, false);
  ASSERT_TRUE(family) << family.error().text();
  EXPECT_EQ(Value::parse(family->body)["max_tokens"], 64000);
}

TEST(messages_writer, final_marker_budget_and_order) {
  auto with_markers = [](std::vector<std::string> ttls) {
    Value content = Value::array();
    for (const auto& ttl : ttls) {
      Value marker = Value::parse(R"({"type":"ephemeral"})");
      if (!ttl.empty()) marker["ttl"] = ttl;
      content.push_back(Value{{"type", "text"}, {"text", "x"}, {"cache_control", marker}});
    }
    CompletionRequest request = hello();
    request.additional_params =
        Value{{"messages", Value::array({Value{{"role", "user"}, {"content", content}}})}};
    return write_messages_request(wire_with_key("anthropic"), request, false);
  };
  EXPECT_TRUE(with_markers({"", "", "", ""}));
  auto five = with_markers({"1h", "", "", "", ""});
  ASSERT_FALSE(five);
  EXPECT_EQ(five.error().text(),
            "RequestError: Too many Anthropic `cache_control` markers: the final request exceeds "
            "the budget of four");
  auto order = with_markers({"", "1h"});
  ASSERT_FALSE(order);
  EXPECT_EQ(order.error().text(),
            "RequestError: Anthropic cache_control markers with ttl `1h` must appear before "
            "markers with the "
            "default 5-minute TTL");
  EXPECT_TRUE(with_markers({"1h", "1h", ""}));
  // A null marker is no marker.
  CompletionRequest nulls = hello();
  nulls.additional_params = Value::parse(R"({"cache_control":null})");
  EXPECT_TRUE(write_messages_request(wire_with_key("anthropic"), nulls, false));
}

}  // namespace
}  // namespace gantry_core::providers::anthropic
