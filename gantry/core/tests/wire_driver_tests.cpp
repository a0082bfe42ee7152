// The OpenAI-compatible wires as a connection drives them: the written HTTP request of each wire
// (URL, framing, headers, the body its writer produced), the Responses wire's own answers, and
// the last options pass over a finished body; and the two Messages stream routines defined
// beside them.
#include <gtest/gtest.h>

#include <string>

#include "gantry/core/providers/messages_events.h"
#include "gantry/core/providers/openai/options.h"
#include "gantry/core/providers/openai/responses_api/connection.h"
#include "gantry/core/providers/openai/responses_api/prepare.h"
#include "gantry/core/providers/openai/wire/chat_wire.h"

namespace gantry_core::providers::openai {
namespace {

using json::Value;
namespace message = completion::message;

completion::CompletionRequest hello() {
  return completion::CompletionRequest::with_messages(
      {message::Message::user({message::Text{"hi", std::nullopt, {}}})});
}

std::shared_ptr<Responses> responses_wire() {
  auto wire = std::make_shared<Responses>();
  wire->provider.base_url = "http://127.0.0.1:9/v1";
  wire->provider.api_key = "sk-test";
  wire->provider.dialect.name = "openai";
  wire->model = "gpt-test";
  return wire;
}

std::string written_body(const driver::WrittenRequest& written) {
  return std::string(std::get<gantry_http::Bytes>(written.request.body).view());
}

TEST(WireDriver, both_wires_write_the_request_their_writer_prepared) {
  auto chat = std::make_shared<Chat>();
  chat->provider.base_url = "http://127.0.0.1:9/v1";
  chat->provider.api_key = "sk-test";
  chat->provider.dialect.name = "openrouter";
  chat->model = "m1";
  const ChatWire chat_wire(chat);
  const ResponsesWire plain(responses_wire());
  auto codex_settings = responses_wire();
  codex_settings->provider.dialect.quirks.responses.contract = catalog::openai::Contract::codex;
  const ResponsesWire codex(codex_settings);

  struct Case {
    const driver::WireDriver* wire;
    bool stream;
    std::string url;
    std::uint8_t framing;
    bool lenient;
  };
  const Case cases[] = {
      {&chat_wire, true, "http://127.0.0.1:9/v1/chat/completions", 0, false},
      {&chat_wire, false, "http://127.0.0.1:9/v1/chat/completions", 2, false},
      {&plain, true, "http://127.0.0.1:9/v1/responses", 0, false},
      {&plain, false, "http://127.0.0.1:9/v1/responses", 2, false},
      // The Codex contract always streams, and its replies may come without a content type.
      {&codex, false, "http://127.0.0.1:9/v1/responses", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.wire->wire_name()) + (c.stream ? " streamed" : " whole"));
    auto written = c.wire->write_request(hello(), c.stream);
    ASSERT_TRUE(written) << written.error().text();
    EXPECT_EQ(written->request.method, "POST");
    EXPECT_EQ(written->request.url, c.url);
    EXPECT_EQ(written->framing, c.framing);
    EXPECT_EQ(written->lenient_content_type, c.lenient);
    EXPECT_EQ(written->request.headers.get("authorization"), "Bearer sk-test");
    EXPECT_TRUE(written->frame_hook);
    ASSERT_TRUE(written->body_copy);
    EXPECT_EQ(written->body_copy->view(), written_body(*written));
    const std::string expected =
        c.wire == &chat_wire
            ? prepare_chat_request(*chat, hello(), c.stream)->body
            : prepare_responses_request(c.wire == &plain ? plain.responses() : codex.responses(),
                                        hello(), c.stream)
                  ->body;
    EXPECT_EQ(written_body(*written), expected);
  }
}

TEST(WireDriver, responses_wire_answers_for_names_input_and_native_items) {
  auto settings = responses_wire();
  settings->tools.push_back(ResponsesToolDefinition{.name = "own"});
  const ResponsesWire wire(settings);
  EXPECT_EQ(wire.wire_tool_name("a b__"), "a_b");
  EXPECT_EQ(wire.wire_tool_name("???"), driver::hashed_tool_name("???"));
  EXPECT_EQ(wire.call_id_pointer(), "/call_id");
  EXPECT_EQ(wire.signature_pointers(), std::vector<std::string_view>{"/encrypted_content"});
  EXPECT_TRUE(wire.uses_tools(hello()));  // the wire's own tool
  EXPECT_TRUE(wire.reasoning_item_test(Value::parse(R"({"type":"reasoning"})")));

  auto request = hello();
  EXPECT_FALSE(wire.supplies_own_input(request));
  request.additional_params = Value::parse(R"({"input":null})");
  EXPECT_FALSE(wire.supplies_own_input(request));
  request.additional_params = Value::parse(R"({"previous_response_id":"resp_1"})");
  EXPECT_TRUE(wire.supplies_own_input(request));
}

TEST(WireDriver, the_last_options_pass_places_the_effort_and_applies_catalog_objections) {
  // One catalog entry: a model that rejects sampling while it reasons, which it does by default.
  auto spec = std::make_shared<catalog::ModelSpec>();
  spec->id = "gpt-test";
  spec->provider.kind = catalog::Declared{"test"};
  spec->reasoning.value = catalog::ReasoningSpec::Listed{
      {catalog::Effort::low, catalog::Effort::high}, std::nullopt, true, catalog::Effort::low};
  spec->sampling = catalog::Allowance::reasoning_off;
  auto settings = responses_wire();
  settings->facts =
      catalog::ModelFacts{std::make_shared<const catalog::Bound>(catalog::Bound{"gpt-test", spec}),
                          std::make_shared<const catalog::Catalog>()};
  const ResponsesOptionWire options(*settings);

  struct Case {
    const char* body;
    bool skip;
    std::string expected;  // the body after the pass, or the error text
  };
  const Case cases[] = {
      // An effort in the Chat form moves to the wire's place; an effort already there stays.
      {R"({"model":"gpt-test","reasoning_effort":"high"})", true,
       R"({"model":"gpt-test","reasoning":{"effort":"high"}})"},
      {R"({"model":"gpt-test","reasoning":{"effort":"low"},"reasoning_effort":"high"})", true,
       R"({"model":"gpt-test","reasoning":{"effort":"low"},"reasoning_effort":"high"})"},
      // Sampling while the model reasons is dropped when the request allows skipping ...
      {R"({"model":"gpt-test","temperature":0.5,"reasoning":{"effort":"low"}})", true,
       R"({"model":"gpt-test","reasoning":{"effort":"low"}})"},
      // ... and kept when reasoning is off.
      {R"({"model":"gpt-test","temperature":0.5,"reasoning":{"effort":"none"}})", true,
       R"({"model":"gpt-test","temperature":0.5,"reasoning":{"effort":"none"}})"},
      // Otherwise the request fails.
      {R"({"model":"gpt-test","temperature":0.5})", false, "error"},
  };
  for (const Case& c : cases) {
    auto request = hello();
    request.options.skip_unhonoured = c.skip;
    request.options.seed = 1;  // some generation option is set
    Value body = Value::parse(c.body);
    auto merged = merge_reasoning_effort(options, settings->facts, request, body);
    if (c.expected == "error") {
      EXPECT_FALSE(merged) << c.body;
      continue;
    }
    ASSERT_TRUE(merged) << merged.error().text();
    EXPECT_EQ(body.dump(), c.expected) << c.body;
  }
}

TEST(MessagesEvents, events_sort_by_their_listed_type) {
  struct Case {
    std::string data;
    std::string expected;  // "known <type>", "known error raw", "other <type or ->", "failure"
  };
  const Case cases[] = {
      {R"({"type":"message_start","message":{}})", "known message_start"},
      {R"({"type":"error","error":{"type":"overloaded_error"}})", "known error raw"},
      {R"({"type":"tool_progress","n":1})", "other tool_progress"},
      {R"({"type":7})", "other -"},
      {R"([1,2])", "other -"},
      {R"({"type":"ping")", "failure"},
      {"not json", "failure"},
      // Invalid UTF-8 inside a string is replaced, not refused.
      {"{\"type\":\"ping\",\"x\":\"a\xff\"}", "known ping"},
  };
  for (const Case& c : cases) {
    auto event = classify_messages_event(c.data);
    std::string seen = "failure";
    if (event) {
      if (const auto* known = std::get_if<MessagesEvent::Known>(&event->value)) {
        seen = "known " + std::string(known->type);
        if (known->raw) seen += known->raw == c.data ? " raw" : " raw?";
      } else {
        seen = "other " + std::get<MessagesEvent::Other>(event->value).type.value_or("-");
      }
    }
    EXPECT_EQ(seen, c.expected) << c.data;
  }
}

TEST(MessagesEvents, a_message_object_replaces_usage_id_model_and_container) {
  MessagesReplyState state;
  absorb_message_object(state, Value::parse(R"({"id":"msg_1","model":"m","usage":{)"
                                            R"("input_tokens":5,"output_tokens":-1,)"
                                            R"("cache_read_input_tokens":2},)"
                                            R"("container":{"id":"c1","expires_at":"t"}})"));
  MessagesReplyState expected;
  expected.usage.input_tokens = 5;
  expected.usage.cache_read_input_tokens = 2;
  expected.message_id = "msg_1";
  expected.model = "m";
  expected.container = MessagesContainer{"c1", "t"};
  EXPECT_EQ(state, expected);

  // A later object without those members clears them; a non-string id clears the id.
  absorb_message_object(state, Value::parse(R"({"id":7})"));
  EXPECT_EQ(state, MessagesReplyState{});
}

}  // namespace
}  // namespace gantry_core::providers::openai
