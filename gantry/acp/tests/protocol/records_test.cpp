#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "gantry/acp/protocol/connection.h"
#include "gantry/acp/protocol/records.h"
#include "json/json.h"

namespace {

namespace protocol = gantry_acp::protocol;
using json::Value;

Value parse(std::string_view text) {
  auto value = json::parse(text);
  if (!value) throw std::runtime_error(value.error().text());
  return *value;
}

// Decodes as T and encodes again: the wire text, or "error: <message>".
template <class T>
std::string round_trip(const Value& value) {
  auto record = protocol::decode<T>(value);
  if (!record) return "error: " + record.error().message;
  return json::write(protocol::encode(*record));
}

using Trip = std::function<std::string(const Value&)>;

struct Case {
  const char* what;
  Trip trip;
  const char* in;
  const char* out;  // the encoding, or "error: ..."
};

const Trip notification = round_trip<protocol::SessionNotification>;
const Trip prompt = round_trip<protocol::PromptRequest>;

TEST(Records, refuse_what_the_protocol_does_not_allow_with_the_decoders_texts) {
  const std::vector<Case> cases = {
      {"params that are no object", prompt, R"("x")",
       R"(error: invalid type: string "x", expected struct PromptRequest)"},
      {"a prompt that is a string", prompt, R"({"sessionId":"s","prompt":"hi"})",
       R"(error: invalid type: string "hi", expected a sequence)"},
      {"no prompt", prompt, R"({"sessionId":"s"})", "error: missing field `prompt`"},
      {"a content block without type", prompt, R"({"sessionId":"s","prompt":[{"text":"a"}]})",
       "error: missing field `type`"},
      {"an unknown content block", prompt, R"({"sessionId":"s","prompt":[{"type":"video"}]})",
       "error: unknown variant `video`, expected one of `text`, `image`, `audio`, "
       "`resource_link`, `resource`"},
      {"text that is no string", prompt, R"({"sessionId":"s","prompt":[{"type":"text","text":1}]})",
       "error: invalid type: integer `1`, expected a string"},
      {"a _meta that is no object", prompt, R"({"sessionId":"s","prompt":[],"_meta":"m"})",
       R"(error: invalid type: string "m", expected a map)"},
      {"a stop reason outside the list", round_trip<protocol::PromptResponse>,
       R"({"stopReason":"done"})",
       "error: unknown variant `done`, expected one of `end_turn`, `max_tokens`, "
       "`max_turn_requests`, `refusal`, `cancelled`"},
      {"a protocol version past u16", round_trip<protocol::InitializeRequest>,
       R"({"protocolVersion":65536})", "error: invalid value: integer `65536`, expected u16"},
      {"a negative protocol version", round_trip<protocol::InitializeRequest>,
       R"({"protocolVersion":-1})", "error: invalid value: integer `-1`, expected u16"},
      {"new session without servers", round_trip<protocol::NewSessionRequest>, R"({"cwd":"/w"})",
       "error: missing field `mcpServers`"},
      {"an update kind not modelled", notification,
       R"({"sessionId":"s","update":{"sessionUpdate":"plan_removed"}})",
       "error: unknown variant `plan_removed`, expected one of `user_message_chunk`, "
       "`agent_message_chunk`, `agent_thought_chunk`, `tool_call`, `tool_call_update`, `plan`, "
       "`available_commands_update`, `current_mode_update`, `config_option_update`, "
       "`session_info_update`, `usage_update`, `notice`, `compaction_update`, "
       "`compaction_summary_chunk`"},
      {"usage as a string", notification,
       R"({"sessionId":"s","update":{"sessionUpdate":"usage_update","used":"1","size":2}})",
       R"(error: invalid type: string "1", expected u64)"},
      {"a tool kind outside the list", notification,
       R"({"sessionId":"s","update":{"sessionUpdate":"tool_call","toolCallId":"t","title":"x","kind":"run"}})",
       "error: unknown variant `run`, expected one of `read`, `edit`, `delete`, `move`, `search`, "
       "`execute`, `think`, `fetch`, `switch_mode`, `other`"},
      {"a boolean option set to a text", round_trip<protocol::SetSessionConfigOptionRequest>,
       R"({"sessionId":"s","configId":"c","type":"boolean","value":"yes"})",
       R"(error: invalid type: string "yes", expected a boolean)"},
      {"a permission outcome of another kind", round_trip<protocol::RequestPermissionResponse>,
       R"({"outcome":{"outcome":"maybe"}})",
       "error: unknown variant `maybe`, expected `cancelled` or `selected`"},
      {"a selected outcome without option", round_trip<protocol::RequestPermissionResponse>,
       R"({"outcome":{"outcome":"selected"}})", "error: missing field `optionId`"},
      {"form content holding an object", round_trip<protocol::CreateElicitationResponse>,
       R"({"action":"accept","content":{"a":{"b":1}}})",
       "error: invalid type: map, expected an elicitation content value"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.trip(parse(c.in)), c.out) << c.what;
}

TEST(Records, round_trips_keep_meta_and_the_protocols_order_and_drop_unknown_members) {
  const std::vector<Case> cases = {
      {"a text chunk: tag first, _meta kept, unknown members dropped", notification,
       R"({"_meta":{"k":[1]},"extra":1,"update":{"content":{"text":"Hel","type":"text","x":0},
           "_meta":{"m":true},"sessionUpdate":"agent_message_chunk","messageId":"m3"},"sessionId":"s"})",
       R"({"sessionId":"s","update":{"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"Hel"},"messageId":"m3","_meta":{"m":true}},"_meta":{"k":[1]}})"},
      {"a thought chunk with a null message id", notification,
       R"({"sessionId":"s","update":{"sessionUpdate":"agent_thought_chunk","messageId":null,"content":{"type":"text","text":"t"}}})",
       R"({"sessionId":"s","update":{"sessionUpdate":"agent_thought_chunk","content":{"type":"text","text":"t"}}})"},
      {"a user chunk of every content kind", notification,
       R"({"sessionId":"s","update":{"sessionUpdate":"user_message_chunk","content":{"type":"resource","resource":{"uri":"file:///a","text":"x","mimeType":"text/plain"},
           "annotations":{"priority":0.5,"audience":["user"]}}}})",
       R"({"sessionId":"s","update":{"sessionUpdate":"user_message_chunk","content":{"type":"resource","annotations":{"audience":["user"],"priority":0.5},"resource":{"mimeType":"text/plain","text":"x","uri":"file:///a"}}}})"},
      {"image, blob and link content", prompt,
       R"({"sessionId":"s","prompt":[{"type":"image","mimeType":"image/png","data":"AA=="},
           {"type":"resource","resource":{"uri":"u","blob":"AA=="}},
           {"type":"resource_link","uri":"file:///b","name":"b","size":3},{"type":"audio","data":"d","mimeType":"audio/wav"}]})",
       R"({"sessionId":"s","prompt":[{"type":"image","data":"AA==","mimeType":"image/png"},{"type":"resource","resource":{"blob":"AA==","uri":"u"}},{"type":"resource_link","name":"b","size":3,"uri":"file:///b"},{"type":"audio","data":"d","mimeType":"audio/wav"}]})"},
      {"a tool call with everything", notification,
       R"({"sessionId":"s","update":{"sessionUpdate":"tool_call","status":"pending","kind":"edit","title":"Edit a","toolCallId":"a/m2/0",
           "locations":[{"line":3,"path":"/w/a"}],"rawInput":{"path":"a"},"content":[{"type":"diff","path":"/w/a","newText":"n","oldText":null},
           {"type":"content","content":{"type":"text","text":"ok"}},{"type":"terminal","terminalId":"t1"}],"name":"edit"}})",
       R"({"sessionId":"s","update":{"sessionUpdate":"tool_call","toolCallId":"a/m2/0","title":"Edit a","name":"edit","kind":"edit","status":"pending","content":[{"type":"diff","path":"/w/a","newText":"n"},{"type":"content","content":{"type":"text","text":"ok"}},{"type":"terminal","terminalId":"t1"}],"locations":[{"path":"/w/a","line":3}],"rawInput":{"path":"a"}}})"},
      {"a tool call update with its status only", notification,
       R"({"sessionId":"s","update":{"status":"in_progress","sessionUpdate":"tool_call_update","toolCallId":"a/m2/0","rawOutput":"x"}})",
       R"({"sessionId":"s","update":{"sessionUpdate":"tool_call_update","toolCallId":"a/m2/0","status":"in_progress","rawOutput":"x"}})"},
      {"usage with its cost", notification,
       R"({"sessionId":"s","update":{"sessionUpdate":"usage_update","size":200000,"used":1234,"cost":{"currency":"USD","amount":0.25}}})",
       R"({"sessionId":"s","update":{"sessionUpdate":"usage_update","used":1234,"size":200000,"cost":{"amount":0.25,"currency":"USD"}}})"},
      {"a notice of the agent's own severity", notification,
       R"({"sessionId":"s","update":{"sessionUpdate":"notice","title":"Compacted","severity":"debug","description":"d"}})",
       R"({"sessionId":"s","update":{"sessionUpdate":"notice","severity":"debug","title":"Compacted","description":"d"}})"},
      {"config options of both kinds", notification,
       R"({"sessionId":"s","update":{"sessionUpdate":"config_option_update","configOptions":[
           {"type":"select","id":"model","name":"Model","category":"model","currentValue":"a","options":[{"value":"a","name":"A"}]},
           {"currentValue":true,"type":"boolean","id":"b","name":"B","_meta":{}},
           {"type":"select","id":"g","name":"G","currentValue":"x","options":[{"group":"one","name":"One","options":[{"value":"x","name":"X"}]}]}]}})",
       R"({"sessionId":"s","update":{"sessionUpdate":"config_option_update","configOptions":[{"id":"model","name":"Model","category":"model","type":"select","currentValue":"a","options":[{"value":"a","name":"A"}]},{"id":"b","name":"B","type":"boolean","currentValue":true,"_meta":{}},{"id":"g","name":"G","type":"select","currentValue":"x","options":[{"group":"one","name":"One","options":[{"value":"x","name":"X"}]}]}]}})"},
      {"commands, plan, mode, info", notification,
       R"({"sessionId":"s","update":{"sessionUpdate":"available_commands_update","availableCommands":[{"description":"d","name":"compact","input":{"hint":"h"}}]}})",
       R"({"sessionId":"s","update":{"sessionUpdate":"available_commands_update","availableCommands":[{"name":"compact","description":"d","input":{"hint":"h"}}]}})"},
      {"a plan", notification,
       R"({"sessionId":"s","update":{"sessionUpdate":"plan","entries":[{"status":"pending","priority":"high","content":"c"}]}})",
       R"({"sessionId":"s","update":{"sessionUpdate":"plan","entries":[{"content":"c","priority":"high","status":"pending"}]}})"},
      {"a compaction and its summary", notification,
       R"({"sessionId":"s","update":{"sessionUpdate":"compaction_update","status":"completed","compactionId":"c1","summary":[{"type":"text","text":"s"}]}})",
       R"({"sessionId":"s","update":{"sessionUpdate":"compaction_update","compactionId":"c1","status":"completed","summary":[{"type":"text","text":"s"}]}})"},
      {"a session info update", notification,
       R"({"sessionId":"s","update":{"sessionUpdate":"session_info_update","updatedAt":"2026-12-18T15:00:00Z","title":"T"}})",
       R"({"sessionId":"s","update":{"sessionUpdate":"session_info_update","title":"T","updatedAt":"2026-12-18T15:00:00Z"}})"},
      {"a boolean option forwarded in the protocol's order",
       round_trip<protocol::SetSessionConfigOptionRequest>,
       R"({"_meta":{"a":1},"value":false,"type":"boolean","configId":"c","sessionId":"s"})",
       R"({"sessionId":"s","configId":"c","type":"boolean","value":false,"_meta":{"a":1}})"},
      {"a choice option", round_trip<protocol::SetSessionConfigOptionRequest>,
       R"({"value":"high","configId":"reasoning","sessionId":"s"})",
       R"({"sessionId":"s","configId":"reasoning","value":"high"})"},
      {"initialize fills the protocol's defaults", round_trip<protocol::InitializeRequest>,
       R"({"protocolVersion":3,"clientCapabilities":{"session":{"notices":{}},"elicitation":{"form":{}}},"clientInfo":{"name":"e","version":"1"}})",
       R"({"protocolVersion":3,"clientCapabilities":{"fs":{"readTextFile":false,"writeTextFile":false},"terminal":false,"session":{"notices":{}},"auth":{"terminal":false},"elicitation":{"form":{}}},"clientInfo":{"name":"e","version":"1"}})"},
      {"servers of three transports", round_trip<protocol::NewSessionRequest>,
       R"({"mcpServers":[{"name":"a","command":"/bin/r","args":["x"],"env":[{"name":"K","value":"v"}]},
           {"type":"http","url":"http://127.0.0.1:1/mcp","name":"h","headers":[]},{"type":"sse","name":"s","url":"u","headers":[{"name":"A","value":"b"}]}],"cwd":"/w"})",
       R"({"cwd":"/w","mcpServers":[{"name":"a","command":"/bin/r","args":["x"],"env":[{"name":"K","value":"v"}]},{"type":"http","name":"h","url":"http://127.0.0.1:1/mcp","headers":[]},{"type":"sse","name":"s","url":"u","headers":[{"name":"A","value":"b"}]}]})"},
      {"a permission question", round_trip<protocol::RequestPermissionRequest>,
       R"({"options":[{"kind":"allow_once","name":"Allow","optionId":"allow"}],"toolCall":{"toolCallId":"t","title":"Run"},"sessionId":"s"})",
       R"({"sessionId":"s","toolCall":{"toolCallId":"t","title":"Run"},"options":[{"optionId":"allow","name":"Allow","kind":"allow_once"}]})"},
      {"a selected answer", round_trip<protocol::RequestPermissionResponse>,
       R"({"outcome":{"optionId":"allow","outcome":"selected"}})",
       R"({"outcome":{"outcome":"selected","optionId":"allow"}})"},
      {"a form question", round_trip<protocol::CreateElicitationRequest>,
       R"({"message":"Pick","mode":"form","sessionId":"s","toolCallId":"t","requestedSchema":{"properties":{"b":{"type":"string"},"a":{"type":"boolean"}},"required":["b"]}})",
       R"({"mode":"form","sessionId":"s","toolCallId":"t","requestedSchema":{"type":"object","properties":{"b":{"type":"string"},"a":{"type":"boolean"}},"required":["b"]},"message":"Pick"})"},
      {"an accepted form", round_trip<protocol::CreateElicitationResponse>,
       R"({"content":{"b":"x","n":[ "p","q"],"c":true},"action":"accept"})",
       R"({"action":"accept","content":{"b":"x","n":["p","q"],"c":true}})"},
      {"a cancelled request id kept as a string", round_trip<protocol::CancelRequestNotification>,
       R"({"requestId":"0b7c"})", R"({"requestId":"0b7c"})"},
      {"a listing", round_trip<protocol::ListSessionsResponse>,
       R"({"sessions":[{"cwd":"/w","sessionId":"s","title":null,"updatedAt":"u"}],"nextCursor":null})",
       R"({"sessions":[{"sessionId":"s","cwd":"/w","updatedAt":"u"}]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.trip(parse(c.in)), c.out) << c.what;
}

TEST(Records, capability_declarations_are_read) {
  auto declared = protocol::decode<protocol::ClientCapabilities>(
      parse(R"({"session":{"notices":{}},"elicitation":{"form":{}}})"));
  ASSERT_TRUE(declared);
  EXPECT_TRUE(declared->declares_notices());
  EXPECT_TRUE(declared->declares_elicitation_form());
  auto silent =
      protocol::decode<protocol::ClientCapabilities>(parse(R"({"session":{},"elicitation":{"url":{}}})"));
  ASSERT_TRUE(silent);
  EXPECT_FALSE(silent->declares_notices());
  EXPECT_FALSE(silent->declares_elicitation_form());
  EXPECT_EQ(protocol::update_kind(protocol::UsageUpdate{}), "usage_update");
}

TEST(Errors, objects_carry_the_codes_messages_and_data_the_editor_sees) {
  const Value params = parse(R"({"sessionId":"s","prompt":"hi"})");
  const json::Error decode_error{"invalid type: string \"hi\", expected a sequence", 0, 0};
  const std::vector<std::pair<rpc::Error, const char*>> cases = {
      {protocol::errors::method_not_found(), R"({"code":-32601,"message":"Method not found"})"},
      {protocol::errors::params_not_decodable(decode_error, params),
       R"({"code":-32602,"message":"Invalid params","data":{"error":"invalid type: string \"hi\", expected a sequence","json":{"sessionId":"s","prompt":"hi"},"phase":"deserialization"}})"},
      {protocol::errors::params_not_serializable("bad"),
       R"({"code":-32603,"message":"Internal error","data":{"error":"bad","phase":"serialization"}})"},
      {protocol::errors::session_not_found("nope"),
       R"({"code":-32002,"message":"Resource not found","data":{"sessionId":"nope"}})"},
      {protocol::errors::invalid_request("initialize first"),
       R"({"code":-32600,"message":"initialize first"})"},
      {protocol::errors::connection_terminated("session/prompt",
                                               protocol::termination_of(rpc::EndKind::stream_ended)),
       R"({"code":-32603,"message":"Connection terminated","data":{"reason":"connection_terminated","method":"session/prompt","termination":"incoming_closed"}})"},
      {protocol::errors::incoming_transport_closed("session/prompt"),
       R"({"code":-32603,"message":"Incoming transport closed","data":{"reason":"incoming_transport_closed","method":"session/prompt"}})"},
      {protocol::errors::result_not_decodable(json::Error{"unknown variant", 0, 0}, parse("{}")),
       R"({"code":-32700,"message":"Parse error","data":{"error":"unknown variant","json":{},"phase":"deserialization"}})"},
  };
  for (const auto& [error, wire] : cases) EXPECT_EQ(json::write(protocol::errors::to_json(error)), wire);
}

}  // namespace
