// One turn of an agent in the assembled agent world, its model connected by `connect_from_env`
// with the mock provider's base URL, over Chat Completions, Responses, Messages and generateContent: the first reply
// brings reasoning, text and a tool call, the tool runs, and the second request carries its
// result back to the provider, whose second reply ends the turn.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "gantry/core/catalog/connect.h"
#include "gantry/core/catalog/providers.h"
#include "gantry/core/serve/model_handler.h"
#include "gantry/http_client/tls_client.h"
#include "mock_driver_support.h"
#include "plugin_test_support.h"

namespace gantry_ecs {
namespace {

using namespace testing;
using gantry_core::testing::MockProvider;
using json::Value;
namespace catalog = gantry_core::catalog;

// Each payload is parsed here, so the script holds JSON values, and a payload that is not JSON
// cannot go through this helper.
Value events(std::initializer_list<std::string_view> payloads) {
  Value out = Value::array();
  for (auto payload : payloads)
    out.push_back(Value::parse(payload));
  return out;
}

// The tool call's arguments come in two pieces, {"path": and then "a"}. The second piece has
// neither id nor name, only index 0, so the client has to join them by index to reach the
// {"path":"a"} that the transcript expects.
Value chat_script() {
  Value first = Value::object();
  first["route"] = "/v1/chat/completions";
  first["events"] = events({
      R"({"id":"c1","model":"m1","choices":[{"index":0,"delta":{"role":"assistant","reasoning":"Look at a."}}]})",
      R"({"id":"c1","model":"m1","choices":[{"index":0,"delta":{"content":"Reading a."}}]})",
      R"({"id":"c1","model":"m1","choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"call_1","type":"function","function":{"name":"read","arguments":"{\"path\":"}}]}}]})",
      R"({"id":"c1","model":"m1","choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"function":{"arguments":"\"a\"}"}}]}}]})",
      R"({"id":"c1","model":"m1","choices":[{"index":0,"delta":{},"finish_reason":"tool_calls"}],"usage":{"prompt_tokens":20,"completion_tokens":9}})",
  });
  // The end marker is not JSON, so it is added after events() has parsed the rest, as a string
  // with its own "data: " prefix and closing blank line.
  first["events"].push_back("data: [DONE]\n\n");
  // Text with finish_reason "stop" and no tool call: nothing is left to run, so the turn ends here
  // and no third request follows.
  Value second = Value::object();
  second["route"] = "/v1/chat/completions";
  second["events"] = events({
      R"({"id":"c2","model":"m1","choices":[{"index":0,"delta":{"content":"A says hello."},"finish_reason":"stop"}]})",
  });
  second["events"].push_back("data: [DONE]\n\n");
  return Value::array({first, second});
}

// Three output items, told apart by output_index: reasoning 0, message 1, function call 2. Texts
// and arguments come twice, as deltas and again in the finished item, while the transcript expects
// them once, so a client that added both up would fail. The call has two ids, and its result must
// go back under call_id "call_1", not under the item's "fc_1".
Value responses_script() {
  Value first = Value::object();
  first["route"] = "/v1/responses";
  first["events"] = events({
      R"({"type":"response.created","response":{"id":"resp_1","status":"in_progress","output":[]}})",
      R"({"type":"response.output_item.added","output_index":0,"item":{"id":"rs_1","type":"reasoning","summary":[]}})",
      R"({"type":"response.reasoning_summary_part.added","item_id":"rs_1","output_index":0,"summary_index":0,"part":{"type":"summary_text","text":""}})",
      R"({"type":"response.reasoning_summary_text.delta","item_id":"rs_1","output_index":0,"summary_index":0,"delta":"Look at a."})",
      R"({"type":"response.output_item.done","output_index":0,"item":{"id":"rs_1","type":"reasoning","encrypted_content":"enc-1","summary":[{"type":"summary_text","text":"Look at a."}]}})",
      R"({"type":"response.output_item.added","output_index":1,"item":{"id":"msg_1","type":"message","role":"assistant","content":[]}})",
      R"({"type":"response.content_part.added","item_id":"msg_1","output_index":1,"content_index":0,"part":{"type":"output_text","text":"","annotations":[]}})",
      R"({"type":"response.output_text.delta","item_id":"msg_1","output_index":1,"content_index":0,"delta":"Reading a."})",
      R"({"type":"response.output_item.done","output_index":1,"item":{"id":"msg_1","type":"message","role":"assistant","status":"completed","content":[{"type":"output_text","text":"Reading a.","annotations":[]}]}})",
      R"({"type":"response.output_item.added","output_index":2,"item":{"id":"fc_1","type":"function_call","call_id":"call_1","name":"read","arguments":""}})",
      R"({"type":"response.function_call_arguments.delta","item_id":"fc_1","output_index":2,"delta":"{\"path\":\"a\"}"})",
      R"({"type":"response.output_item.done","output_index":2,"item":{"id":"fc_1","type":"function_call","call_id":"call_1","name":"read","arguments":"{\"path\":\"a\"}","status":"completed"}})",
      R"({"type":"response.completed","response":{"id":"resp_1","status":"completed","usage":{"input_tokens":20,"output_tokens":9}}})",
  });
  // The second reply has a message item alone. This stream closes with response.completed and,
  // unlike the Chat Completions script, has no [DONE] marker.
  Value second = Value::object();
  second["route"] = "/v1/responses";
  second["events"] = events({
      R"({"type":"response.created","response":{"id":"resp_2","status":"in_progress","output":[]}})",
      R"({"type":"response.output_item.added","output_index":0,"item":{"id":"msg_2","type":"message","role":"assistant","content":[]}})",
      R"({"type":"response.content_part.added","item_id":"msg_2","output_index":0,"content_index":0,"part":{"type":"output_text","text":"","annotations":[]}})",
      R"({"type":"response.output_text.delta","item_id":"msg_2","output_index":0,"content_index":0,"delta":"A says hello."})",
      R"({"type":"response.output_item.done","output_index":0,"item":{"id":"msg_2","type":"message","role":"assistant","status":"completed","content":[{"type":"output_text","text":"A says hello.","annotations":[]}]}})",
      R"({"type":"response.completed","response":{"id":"resp_2","status":"completed","usage":{"input_tokens":30,"output_tokens":4}}})",
  });
  return Value::array({first, second});
}

// Content blocks are told apart by index: thinking 0, text 1, tool use 2. The signature follows
// the thinking text in a delta of its own, and both must end up in the same block. The tool block
// opens with an empty input, and its real value is the two partial_json pieces joined: {"path":
// and "a"} give {"path":"a"}.
Value messages_script() {
  Value first = Value::object();
  first["route"] = "/v1/messages";
  first["events"] = events({
      R"({"type":"message_start","message":{"id":"msg_1","type":"message","role":"assistant","content":[],"model":"m1","usage":{"input_tokens":20,"output_tokens":1}}})",
      R"({"type":"content_block_start","index":0,"content_block":{"type":"thinking","thinking":""}})",
      R"({"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","thinking":"Look at a."}})",
      R"({"type":"content_block_delta","index":0,"delta":{"type":"signature_delta","signature":"sig-1"}})",
      R"({"type":"content_block_stop","index":0})",
      R"({"type":"content_block_start","index":1,"content_block":{"type":"text","text":""}})",
      R"({"type":"content_block_delta","index":1,"delta":{"type":"text_delta","text":"Reading a."}})",
      R"({"type":"content_block_stop","index":1})",
      R"({"type":"content_block_start","index":2,"content_block":{"type":"tool_use","id":"call_1","name":"read","input":{}}})",
      R"({"type":"content_block_delta","index":2,"delta":{"type":"input_json_delta","partial_json":"{\"path\":"}})",
      R"({"type":"content_block_delta","index":2,"delta":{"type":"input_json_delta","partial_json":"\"a\"}"}})",
      R"({"type":"content_block_stop","index":2})",
      R"({"type":"message_delta","delta":{"stop_reason":"tool_use","stop_sequence":null},"usage":{"output_tokens":9}})",
      R"({"type":"message_stop"})",
  });
  // stop_reason "end_turn" takes the place of the first reply's "tool_use", and with no tool block
  // in the content the turn has nothing more to send.
  Value second = Value::object();
  second["route"] = "/v1/messages";
  second["events"] = events({
      R"({"type":"message_start","message":{"id":"msg_2","type":"message","role":"assistant","content":[],"model":"m1","usage":{"input_tokens":30,"output_tokens":1}}})",
      R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})",
      R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"A says hello."}})",
      R"({"type":"content_block_stop","index":0})",
      R"({"type":"message_delta","delta":{"stop_reason":"end_turn","stop_sequence":null},"usage":{"output_tokens":4}})",
      R"({"type":"message_stop"})",
  });
  return Value::array({first, second});
}

// The call arrives whole here, its args already an object. finishReason is "STOP" in the first
// reply as well, although it asks for a tool, so the turn can go on only because of the
// functionCall part and not because of the finish reason. The thoughtSignature sits beside the
// call in the same part and has to return with it.
Value gemini_script() {
  Value first = Value::object();
  // Only the beginning of the path: the requests themselves go to this followed by
  // "/gemini-3-pro-preview:streamGenerateContent", as the case table in the test expects.
  first["route"] = "/v1beta/models";
  first["events"] = events({
      R"({"candidates":[{"content":{"parts":[{"text":"Look at a.","thought":true}],"role":"model"},"index":0}],"modelVersion":"gemini-3-pro-preview","responseId":"g1"})",
      R"({"candidates":[{"content":{"parts":[{"text":"Reading a."},{"functionCall":{"name":"read","args":{"path":"a"},"id":"call_1"},"thoughtSignature":"c2lnLTE="}],"role":"model"},"finishReason":"STOP","index":0}],"usageMetadata":{"promptTokenCount":20,"candidatesTokenCount":9},"modelVersion":"gemini-3-pro-preview","responseId":"g1"})",
  });
  Value second = Value::object();
  second["route"] = "/v1beta/models";
  second["events"] = events({
      R"({"candidates":[{"content":{"parts":[{"text":"A says hello."}],"role":"model"},"finishReason":"STOP","index":0}],"modelVersion":"gemini-3-pro-preview","responseId":"g2"})",
  });
  return Value::array({first, second});
}

// The agent's model as the program connects it: the catalog connection's client wrapped as the
// agent's model handler.
model::Connection connect_to(const MockProvider& mock, std::string_view provider) {
  // The id chosen below also reaches the wire: generateContent has the model in its path, so the
  // Gemini id must stay the same as the one in that case's expected route.
  auto spec = std::make_shared<catalog::ModelSpec>();
  // A Claude family id: the Messages format needs a max_tokens, which it takes from the family.
  spec->id = provider == "anthropic"    ? "claude-sonnet-4-test"
             : provider == "gcp.gemini" ? "gemini-3-pro-preview"
                                        : "m1";
  spec->provider = *catalog::provider_defaults(provider);
  spec->display_name = "m1";
  spec->tools = true;
  catalog::ConnectOptions options;
  options.api_key = "sk-mock";
  // The mock's base URL ends in "/v1", which the two OpenAI-style formats keep. For the other two
  // the last three characters are cut off below, or their requests would go to "/v1/v1/messages"
  // and "/v1/v1beta/...".
  options.base_url = mock.base_url();
  // The Messages and generateContent formats append their own paths ("/v1/messages", "/v1beta/...").
  if (provider == "anthropic" || provider == "gcp.gemini")
    options.base_url = options.base_url->substr(0, options.base_url->size() - 3);
  gantry_http_client::TlsClientSettings settings;
  settings.proxies = {};
  options.http = gantry_http_client::build_http_client(settings);
  auto client = catalog::connect_from_env(nullptr, *spec, std::move(options));
  // Failures are thrown because gtest's ASSERT macros work only in functions that return void, and
  // this one returns a connection. gtest reports the exception as a failure of the running test.
  if (!client) throw std::runtime_error(client.error().text());
  // For the first case this gives "openrouter/m1", and the connection's label below becomes
  // "model:openrouter/m1".
  const std::string reference = std::string(provider) + "/" + spec->id;
  // The default serving step of `Models`: the connection's own wire client behind a handler.
  auto handler = model::serve_wire_client(*spec, *client);
  if (!handler) throw std::runtime_error(handler.error());
  return model::Connection{spec, *handler,
                           std::make_shared<const std::string>("model:" + reference)};
}

// "role: part, part" per message of the conversation.
std::vector<std::string> transcript(ecs::World& world, ecs::Entity agent) {
  // One line per message, its parts in the order they are stored, so a reasoning part placed after
  // the text would change the line and fail the comparison. Parts of a kind not named here add
  // nothing.
  std::vector<std::string> out;
  for (const auto& message : world.get<agent::Conversation>(agent)->messages) {
    std::string line;
    if (const auto* assistant = std::get_if<msg::AssistantMessage>(&message->value)) {
      line = "assistant:";
      for (const auto& part : assistant->content) {
        if (const auto* text = std::get_if<msg::Text>(&part)) line += " text " + text->text;
        if (const auto* thought = std::get_if<msg::Reasoning>(&part)) {
          line += " reasoning " + thought->text;
        }
        if (const auto* call = std::get_if<msg::ToolCall>(&part)) {
          // The arguments are dumped from a parsed value, so the line shows compact JSON whatever
          // pieces the wire delivered them in.
          line += " call " + call->function.name + " " + call->function.arguments.dump();
        }
      }
    } else if (const auto* user = std::get_if<msg::Message::User>(&message->value)) {
      line = "user:";
      for (const auto& part : user->content) {
        if (const auto* text = std::get_if<msg::Text>(&part)) line += " text " + text->text;
        // Only the presence of a result is noted. Its content is checked in the form the provider
        // receives, through returned_result.
        if (std::holds_alternative<msg::ToolResult>(part)) line += " result";
      }
    } else {
      // Whatever is neither assistant nor user ends up here, so an unexpected message shows as an
      // extra "system" line and fails the comparison.
      line = "system";
    }
    out.push_back(line);
  }
  return out;
}

// The tool's result as the provider received it in the second request.
std::string returned_result(std::string_view provider, const Value& body) {
  // Every branch gives the first result found as "<call id> <payload as JSON>", or "none", which
  // matches no expected value and so shows up as a plain mismatch. A provider without a branch of
  // its own is read as Chat Completions, which here means "openrouter".
  if (provider == "openai") {
    for (const auto& item : body.at("input")) {
      if (item.value("type", "") == "function_call_output") {
        // dump() keeps the JSON quotes, so call_1 "hello from a" also shows that the output went
        // out as a string and not as an object or a list.
        return item.at("call_id").get<std::string>() + " " + item.at("output").dump();
      }
    }
    return "none";
  }
  if (provider == "gcp.gemini") {
    for (const auto& content : body.at("contents")) {
      for (const auto& part : content.at("parts")) {
        if (part.contains("functionResponse")) {
          // The result is an object under "response", and the id beside it ties it to the call, so
          // both are part of the compared text.
          const Value& response = part.at("functionResponse");
          return response.at("id").get<std::string>() + " " + response.at("response").dump();
        }
      }
    }
    return "none";
  }
  if (provider == "anthropic") {
    for (const auto& message : body.at("messages")) {
      // In this format tool results travel inside user messages. The content of a message may also
      // be a plain string, which has no blocks to walk, so only arrays are searched.
      if (message.value("role", "") != "user" || !message.at("content").is_array()) continue;
      for (const auto& block : message.at("content")) {
        if (block.value("type", "") == "tool_result") {
          return block.at("tool_use_id").get<std::string>() + " " + block.at("content").dump();
        }
      }
    }
    return "none";
  }
  // Here the result is a message of its own with the role "tool", not a part of a user message.
  for (const auto& message : body.at("messages")) {
    if (message.value("role", "") == "tool") {
      return message.at("tool_call_id").get<std::string>() + " " + message.at("content").dump();
    }
  }
  return "none";
}

// Every wire is held to the same transcript, since the differences between the formats should end
// at the client. What differs by provider is checked on the request side: the path, the shape of
// the returned result, and for two of them the replayed model turn.
TEST(AgentMockPeer, ATurnOverEachWireBringsReasoningTextAndAToolCall) {
  // provider picks the connection's settings as well as the branch of returned_result, so it has
  // to fit the script. route is the full path expected in the log, which can be longer than the
  // script's own route.
  struct Case {
    std::string_view provider;
    Value script;
    std::string_view route;
  };
  const Case cases[] = {
      {"openrouter", chat_script(), "/v1/chat/completions"},
      {"openai", responses_script(), "/v1/responses"},
      {"anthropic", messages_script(), "/v1/messages"},
      {"gcp.gemini", gemini_script(), "/v1beta/models/gemini-3-pro-preview:streamGenerateContent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider);
    // A new mock and a new world for each case, so the counts below start at zero. The mock is
    // declared first and therefore destroyed last, after the world whose agent is connected to it.
    MockProvider mock(c.script);
    AgentApp world;
    // Held by a shared pointer because the registered tool answers through it while the test later
    // asks it how many requests it served.
    auto read = std::make_shared<Scripted>(
        [](const serve::ServedRequest&) { return tool_answer("hello from a"); }, "read");
    // The name must be the "read" that the scripts call, and the tool has to be there before the
    // turn starts.
    tools::register_tool(world.world(),
                         tools::ToolDefinition{
                             "read",
                             "Reads a file.",
                             {{"type", "object"}, {"properties", {{"path", {{"type", "string"}}}}}},
                             {}},
                         tools::ToolHandler::of(read, "tool:read"), std::nullopt,
                         tools::Touches::reads(tools::Reach::anything()));
    const ecs::Entity agent = world.spawn_agent(connect_to(mock, c.provider));
    // The question is put into the conversation before the turn starts, so it is part of the first
    // request and the first line of the transcript.
    world.say(agent, "What does a say?");
    const auto [turn, call] = world.start_turn(agent);

    // Runs frames until the agent has no active turn and the turn's entity is gone, with 400 as
    // the limit. Waiting for both means that the conversation and the log are read only once the
    // turn is over.
    const auto frames = world.frames_until(
        [&] {
          return !world.world().has<agent::ActiveTurn>(agent) && !world.world().contains(turn);
        },
        400);
    ASSERT_TRUE(frames.has_value()) << "the turn did not end";
    EXPECT_EQ(transcript(world.world(), agent),
              (std::vector<std::string>{
                  "user: text What does a say?",
                  R"(assistant: reasoning Look at a. text Reading a. call read {"path":"a"})",
                  "user: result", "assistant: text A says hello."}));
    // Exactly one run: a call that arrives in pieces, or is repeated in a finished item, must not
    // start the tool twice.
    ASSERT_EQ(read->requests().size(), 1U);

    const auto log = mock.log();
    // An ASSERT, because log[1] is read below. Two requests are the question and the return of the
    // tool's result.
    ASSERT_EQ(log.size(), 2U);
    for (const auto& entry : log)
      EXPECT_EQ(entry["path"], c.route);
    // The log keeps the body as a string, so it is parsed again before its fields can be read.
    const Value second = Value::parse(log[1]["body"].get<std::string>());
    // The same tool answer in three shapes: a list of text blocks for Messages, an object with
    // "result" for generateContent, and a plain string for the other two.
    EXPECT_EQ(returned_result(c.provider, second),
              c.provider == "anthropic"    ? R"(call_1 [{"type":"text","text":"hello from a"}])"
              : c.provider == "gcp.gemini" ? R"(call_1 {"result":"hello from a"})"
                                           : R"(call_1 "hello from a")");
    // contents[0] is the user's question and contents[1] the model's turn. The comparison is on
    // the dumped text, so the order of parts and keys counts too.
    if (c.provider == "gcp.gemini") {
      // The model's turn goes back as it came: the thought, the text, and the call with its
      // thought signature.
      EXPECT_EQ(
          second.at("contents").at(1).dump(),
          R"({"parts":[{"text":"Look at a.","thought":true},{"text":"Reading a."},)"
          R"({"functionCall":{"name":"read","args":{"path":"a"},"id":"call_1"},"thoughtSignature":"c2lnLTE="}],"role":"model"})");
    }
    // messages[1] is the assistant's turn after the question. Its input is the object joined from
    // the two partial_json pieces, no longer the empty one the block opened with.
    if (c.provider == "anthropic") {
      // The thinking block goes back whole: its signature covers the streamed thinking text.
      EXPECT_EQ(second.at("messages").at(1).dump(),
                R"({"role":"assistant","content":[)"
                R"({"type":"thinking","thinking":"Look at a.","signature":"sig-1"},)"
                R"({"type":"text","text":"Reading a."},)"
                R"({"type":"tool_use","id":"call_1","name":"read","input":{"path":"a"}}]})");
    }
  }
}

}  // namespace
}  // namespace gantry_ecs
