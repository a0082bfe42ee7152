/*
 * Sorts each line by its "type" and turns it into updates for the chat, lines to write back, or
 * the end of the turn. Updates leave through the context at once, while writes and the end are
 * returned for the caller to act on. `ClaudeTurnState` and `ClaudeChild` link one line to later
 * ones: a tool's start to its result, a finished `initialize` to the held user line, an MCP
 * request to its later reply. Nothing here locks that state, so the lines of one child must be
 * handled one at a time and in order.
 */
#include "agent/harness/claude_code/claude_code_events.h"

#include <algorithm>

#include <fmt/format.h>

#include "agent/harness/claude_code/claude_code_args.h"
#include "agent/harness/cli/cli_loops.h"
#include "agent/harness/reporting.h"
#include "json/utf8.h"

namespace corvella::agent::harness::claude_code {
namespace {

// One null that lives as long as the program, so `member_of` can return a reference in every case.
const json::Value& null_member() {
  static const json::Value none;
  return none;
}

// A member of an object; null when the value is not an object or has no such member.
const json::Value& member_of(const json::Value& value, std::string_view key) {
  // The null returned for a missing member is not an object either, so nested calls pass safely
  // through gaps: a line without "message" gives null for its "content" too.
  if (!value.is_object()) return null_member();
  const auto found = value.find(key);
  return found == value.end() ? null_member() : *found;
}

// A missing member, one of another kind and an empty string all read as "", so callers can't tell
// them apart.
std::string text_member(const json::Value& value, std::string_view key) {
  const json::Value& found = member_of(value, key);
  return found.is_string() ? found.get<std::string>() : std::string();
}

// A line without the member, or with null in it, belongs to the main conversation.
bool from_subagent(const json::Value& line) {
  return !member_of(line, "parent_tool_use_id").is_null();
}

void send_update(LoopContext& context, HarnessEvent event) {
  forward_harness_update(context, std::move(event));
}

// A `tool_use` block carries its id in "id" and the matching `tool_result` in "tool_use_id".
// Reading both here gives the two blocks the same key in `pending_web_tools`.
std::string block_id(const json::Value& block) {
  if (const auto& id = member_of(block, "id"); id.is_string()) return id.get<std::string>();
  if (const auto& id = member_of(block, "tool_use_id"); id.is_string())
    return id.get<std::string>();
  return {};
}

// Takes a plain string, or joins the texts of an array and skips items without one: "a", a picture
// and "b" give "a\nb". The `first` flag, unlike a test for empty output, keeps the line break
// after an empty first text.
std::string tool_result_output(const json::Value& content) {
  if (content.is_string()) return content.get<std::string>();
  if (!content.is_array()) return {};
  std::string output;
  bool first = true;
  for (const auto& item : content) {
    const auto& text = member_of(item, "text");
    if (!text.is_string()) continue;
    if (!first) output += '\n';
    output += text.get<std::string>();
    first = false;
  }
  return output;
}

void on_message(LoopContext& context, ClaudeTurnState& turn, const json::Value& line) {
  // Nothing of a stopped turn is shown, whatever the program still writes.
  if (turn.stopped || from_subagent(line)) return;
  for (auto& tool_line :
       claude_code_tool_line(member_of(member_of(line, "message"), "content"), turn)) {
    // The next words will start a new paragraph, as the tool line now stands between them and the
    // earlier ones.
    turn.break_due = true;
    turn.did_something = true;
    send_update(context, {std::move(tool_line)});
  }
}

void on_stream_event(LoopContext& context, ClaudeTurnState& turn, const json::Value& line) {
  if (turn.stopped || from_subagent(line)) return;
  const json::Value& delta = member_of(member_of(line, "event"), "delta");
  const json::Value& kind = member_of(delta, "type");
  if (!kind.is_string()) return;
  if (kind == "text_delta") {
    const std::string text = text_member(delta, "text");
    std::string chunk;
    // A paragraph break needs both words already shown and a tool used since. After "Checking."
    // and a search, the delta "\nDone " is sent as "\n\nDone ", with its trailing space kept.
    if (turn.words_shown && turn.break_due) {
      chunk = "\n\n";
      const std::string_view trimmed = json::utf8::trim_white_space(text);
      // Only the leading white space goes: find where the trimmed text starts in the original.
      chunk += trimmed.empty() ? std::string_view()
                               : std::string_view(text).substr(
                                     static_cast<std::size_t>(trimmed.data() - text.data()));
    } else {
      chunk = text;
    }
    turn.words_shown = true;
    // Cleared even when the delta was only white space; the break has then been sent, and the next
    // delta goes out unchanged.
    turn.break_due = false;
    turn.did_something = true;
    send_update(context, {HarnessEvent::Words{std::move(chunk)}});
  } else if (kind == "thinking_delta") {
    // Thinking leaves the turn's flags alone, so words that follow it go on without a break and it
    // doesn't count as having done something.
    const std::string thinking = text_member(delta, "thinking");
    if (!thinking.empty()) send_update(context, {HarnessEvent::Thinking{thinking}});
  }
}

void on_system(LoopContext& context, ClaudeTurnState& turn, const json::Value& line) {
  const std::string subtype = text_member(line, "subtype");
  if (subtype == "init") {
    const std::string session_id = text_member(line, "session_id");
    // The log line is sent only for a session id that is present and for which `save_cli_session`
    // returned true.
    if (session_id.empty() || !cli::save_cli_session(context, session_id)) return;
    const auto& model = member_of(line, "model");
    send_update(context, {HarnessEvent::Log{fmt::format(
                             "Claude Code session {}, model {}", session_id,
                             model.is_string() ? model.get<std::string>() : std::string("?"))}});
  } else if (subtype == "compact_boundary") {
    const json::Value& metadata = member_of(line, "compact_metadata");
    const auto& trigger = member_of(metadata, "trigger");
    // The token counts are written as JSON, so a missing one shows as "null" and not as a failure.
    send_update(context, {HarnessEvent::Log{fmt::format(
                             "Claude Code compacted the conversation ({}, {} to {} tokens)",
                             trigger.is_string() ? trigger.get<std::string>() : std::string("?"),
                             json::write(member_of(metadata, "pre_tokens")),
                             json::write(member_of(metadata, "post_tokens")))}});
    // A compaction that happens within an ordinary turn is only logged. One the user asked for is
    // reported once, and the flag later tells `claude_code_result` that it took place.
    if (turn.compacting && !turn.compaction_reported) {
      turn.compaction_reported = true;
      send_update(context, {HarnessEvent::Summarized{true}});
    }
  }
}

// {"type":"control_response","response":{"subtype","request_id",<key>: value}}
json::Value control_response_line(std::string_view subtype, const json::Value& request_id,
                                  std::string_view key, json::Value value) {
  json::Value response = json::Value::object();
  response["subtype"] = subtype;
  // The id goes back in whatever JSON kind it came, as claude matches the answer to its request by
  // it.
  response["request_id"] = request_id;
  response[std::string(key)] = std::move(value);
  json::Value line = json::Value::object();
  line["type"] = "control_response";
  line["response"] = std::move(response);
  return line;
}

json::Value allow_payload(const json::Value& request) {
  json::Value payload = json::Value::object();
  payload["behavior"] = "allow";
  // The tool's input is handed back unchanged; a request without one gets null.
  payload["updatedInput"] = member_of(request, "input");
  return payload;
}

json::Value deny_payload() {
  json::Value payload = json::Value::object();
  payload["behavior"] = "deny";
  payload["message"] = denied_tool_text;
  return payload;
}

// The error sits inside a payload that is sent as a success response: the control request was
// handled, and only the MCP message it carried failed.
json::Value mcp_failure_payload(const json::Value& id, std::string text) {
  json::Value error = json::Value::object();
  error["code"] = -32600;
  error["message"] = std::move(text);
  json::Value answer = json::Value::object();
  answer["jsonrpc"] = "2.0";
  answer["id"] = id;
  answer["error"] = std::move(error);
  json::Value payload = json::Value::object();
  payload["mcp_response"] = std::move(answer);
  return payload;
}

// For a message without an id no reply will come from the tool server, yet the control request
// around it still needs an answer, so an empty result is given.
json::Value mcp_accepted_payload() {
  json::Value answer = json::Value::object();
  answer["jsonrpc"] = "2.0";
  answer["result"] = json::Value::object();
  json::Value payload = json::Value::object();
  payload["mcp_response"] = std::move(answer);
  return payload;
}

// Answers a request at once, except for an MCP message with an id that the tool server has taken:
// that one is answered when the reply arrives.
void on_control_request(ClaudeChild& child, ClaudeTurnState& turn, const json::Value& line,
                        std::vector<json::Value>& writes) {
  const json::Value& request_id = member_of(line, "request_id");
  const json::Value& request = member_of(line, "request");
  const std::string subtype = text_member(request, "subtype");
  if (subtype == "can_use_tool") {
    const std::string name = text_member(request, "tool_name");
    writes.push_back(claude_code_control(
        request_id, claude_tool_allowed(child, name) ? allow_payload(request) : deny_payload()));
  } else if (subtype == "mcp_message") {
    const json::Value& message = member_of(request, "message");
    const json::Value& id = member_of(message, "id");
    // A call of one of the add-in's tools shows no tool line here but still counts as work: later
    // words start a new paragraph, and a failure is reported with `did_something` set.
    if (member_of(message, "method") == "tools/call" && !turn.stopped) {
      turn.break_due = true;
      turn.did_something = true;
    }
    std::optional<std::string> problem = mcp_message_problem(message);
    // The message is checked first, so a malformed one never reaches the server. A child without a
    // server and a send that fails give the same problem text.
    if (!problem && !(child.mcp && child.mcp->input.send(message)))
      problem = "send failed because receiver is gone";
    if (problem) {
      writes.push_back(claude_code_control(request_id, mcp_failure_payload(id, *problem)));
    } else if (!id.is_null()) {
      // Both ids are kept because the server's reply carries the MCP id, while the answer to
      // claude has to name the control request.
      child.pending_mcp.push_back({id, request_id});
    } else {
      writes.push_back(claude_code_control(request_id, mcp_accepted_payload()));
    }
  } else {
    // An unknown request gets an error and not silence, so claude isn't left waiting for an
    // answer.
    writes.push_back(claude_code_control_error(request_id, "Corvella doesn't handle " + subtype));
  }
}

std::optional<HarnessEvent> on_control_response(ClaudeChild& child, ClaudeTurnState& turn,
                                                const json::Value& line,
                                                std::vector<json::Value>& writes) {
  const json::Value& response = member_of(line, "response");
  // Only the answer to `initialize` matters here; those to other requests, such as an interrupt,
  // are passed over.
  if (member_of(response, "request_id") != "initialize") return std::nullopt;
  // A refused start ends the turn, and the held user line is not sent.
  if (member_of(response, "subtype") == "error") {
    return HarnessEvent{HarnessEvent::Failed{
        std::string(claude_stopped_text) + "\n" + text_member(response, "error"), false, false}};
  }
  child.initialized = true;
  // The user line goes out now that claude is ready. The reset keeps a second `initialize` answer
  // from sending the moved-out value, and `user_line_written` lets the next "init" line count as
  // the start of this turn.
  if (turn.held_message) {
    writes.push_back(std::move(*turn.held_message));
    turn.held_message.reset();
    turn.user_line_written = true;
  }
  return std::nullopt;
}

}  // namespace

// Names must match exactly, case included. With the web off, "WebSearch" is refused like any other
// name not in the set.
bool claude_tool_allowed(const ClaudeChild& child, std::string_view name) {
  if (child.allowed_tools.contains(name)) return true;
  return child.web && (name == web_search_tool || name == web_fetch_tool);
}

std::optional<std::string> mcp_message_problem(const json::Value& message) {
  if (!message.is_object()) return "unrecognized JSON-RPC message";
  const json::Value& method = member_of(message, "method");
  const json::Value& id = member_of(message, "id");
  const bool id_kind = id.is_null() || id.is_string() || id.is_number_integer();
  // A message with "method" is judged as a request or notification, even if it also has a
  // "result". Its id may be missing or null, but 1.5 is refused because a number must be an
  // integer.
  if (message.contains("method")) {
    if (!method.is_string()) return "invalid type for \"method\": expected a string";
    if (!id_kind) return "invalid type for \"id\": expected a string or an integer";
    const json::Value& params = member_of(message, "params");
    if (!params.is_null() && !params.is_object() && !params.is_array())
      return "invalid type for \"params\": expected an object";
    return std::nullopt;
  }
  if (message.contains("result") || message.contains("error")) {
    // A reply, unlike a notification, is of no use without an id, so null is refused here.
    if (id.is_null() || !id_kind) return "invalid type for \"id\": expected a string or an integer";
    if (message.contains("error") && !member_of(message, "error").is_object())
      return "invalid type for \"error\": expected an object";
    return std::nullopt;
  }
  return "unrecognized JSON-RPC message";
}

json::Value claude_code_control(const json::Value& request_id, json::Value payload) {
  return control_response_line("success", request_id, "response", std::move(payload));
}

json::Value claude_code_control_error(const json::Value& request_id, std::string error) {
  return control_response_line("error", request_id, "error", json::Value(std::move(error)));
}

// Reads the blocks and also updates `turn.pending_web_tools`, so each content must be passed in
// once and in order. A `tool_use` of "WebSearch" with id "t1" stores ("t1", "web_search") and
// gives a Running line; the `tool_result` for "t1" removes that entry and gives a Done or Failed
// line under the same chat name.
std::vector<HarnessEvent::ToolLine> claude_code_tool_line(const json::Value& content,
                                                          ClaudeTurnState& turn) {
  std::vector<HarnessEvent::ToolLine> lines;
  if (!content.is_array()) return lines;
  for (const auto& block : content) {
    const std::string id = block_id(block);
    const json::Value& kind = member_of(block, "type");
    if (!kind.is_string()) continue;
    if (kind == "tool_use") {
      const std::string name = text_member(block, "name");
      std::string chat_name;
      if (name == web_fetch_tool) chat_name = "web_fetch";
      if (name == web_search_tool) chat_name = "web_search";
      // Any other tool, the add-in's own included, gets no line from here.
      if (chat_name.empty()) continue;
      const bool pending = std::any_of(turn.pending_web_tools.begin(), turn.pending_web_tools.end(),
                                       [&](const auto& entry) { return entry.first == id; });
      // The same block seen again while its tool still runs must not open a second line.
      if (pending) continue;
      turn.pending_web_tools.emplace_back(id, chat_name);
      lines.push_back(HarnessEvent::ToolLine{
          ToolLineState::Running, {}, id, member_of(block, "input"), chat_name});
    } else if (kind == "tool_result") {
      const auto found = std::find_if(turn.pending_web_tools.begin(), turn.pending_web_tools.end(),
                                      [&](const auto& entry) { return entry.first == id; });
      // Results of tools skipped above have no entry, and neither does a result that comes twice.
      if (found == turn.pending_web_tools.end()) continue;
      // The name is moved out first because erasing the entry invalidates `found`.
      std::string chat_name = std::move(found->second);
      turn.pending_web_tools.erase(found);
      // A missing "is_error" is null, which doesn't equal true, so the tool counts as done.
      const bool failed = member_of(block, "is_error") == true;
      lines.push_back(HarnessEvent::ToolLine{failed ? ToolLineState::Failed : ToolLineState::Done,
                                             tool_result_output(member_of(block, "content")), id,
                                             json::Value(), chat_name});
    }
  }
  return lines;
}

// Takes the detail from the first source that fits: a non-empty "result", the "errors" list with
// one entry a line, the "subtype", and last the bare word "error". Entries that aren't strings are
// written as JSON, so nothing claude reported is lost before the text is classified.
std::string claude_code_result_error(const json::Value& message) {
  std::string detail;
  const json::Value& result = member_of(message, "result");
  const json::Value& errors = member_of(message, "errors");
  const json::Value& subtype = member_of(message, "subtype");
  if (result.is_string() && !result.get<std::string>().empty()) {
    detail = result.get<std::string>();
  } else if (errors.is_array()) {
    bool first = true;
    for (const auto& error : errors) {
      if (!first) detail += '\n';
      detail += error.is_string() ? error.get<std::string>() : json::write(error);
      first = false;
    }
  } else if (subtype.is_string()) {
    detail = subtype.get<std::string>();
  } else {
    detail = "error";
  }
  return classify_agent_failure(detail, claude_sign_in_text, claude_busy_text, claude_error_text);
}

HarnessEvent claude_code_result(const ClaudeTurnState& turn, const json::Value& message) {
  // Both members count: a line with subtype "success" and "is_error" true is still a failure.
  const bool success =
      member_of(message, "subtype") == "success" && member_of(message, "is_error") != true;
  using Compact = HarnessEvent::CompactResult;
  // The order of these tests decides the outcome. The user's stop comes first, since an
  // interrupted turn may well end with an error line that must not show as a failure.
  if (turn.stopped && turn.compacting) return {Compact{std::string(stopped_by_user_text)}};
  if (turn.stopped) return {HarnessEvent::Stopped{}};
  // A compaction that was reported counts as done whatever the result line says. One that ends in
  // success without a report had nothing to compress.
  if (turn.compacting && turn.compaction_reported) return {Compact{std::nullopt}};
  if (turn.compacting && success) return {Compact{std::string(nothing_to_compress_text)}};
  if (turn.compacting) return {Compact{claude_code_result_error(message)}};
  if (success) return {HarnessEvent::Done{}};
  // The turn limit gets its own text and doesn't go through the classifying of failures.
  if (member_of(message, "subtype") == "error_max_turns")
    return {HarnessEvent::Failed{std::string(max_turns_text), true, true}};
  return {HarnessEvent::Failed{claude_code_result_error(message), false, turn.did_something}};
}

ClaudeLineResult claude_code_event(ClaudeChild& child, LoopContext& context, ClaudeTurnState& turn,
                                   const json::Value& line) {
  ClaudeLineResult result;
  const json::Value& kind = member_of(line, "type");
  // A line without a usable "type" changes nothing and gives neither writes nor an end.
  if (!kind.is_string()) return result;
  if (kind == "user" || kind == "assistant") {
    // Set here and not in the handlers, because those return early for a stopped turn, and that is
    // when the session needs to know the program runs so that it can send the interrupt again.
    turn.running = true;
    on_message(context, turn, line);
  } else if (kind == "stream_event") {
    turn.running = true;
    on_stream_event(context, turn, line);
  } else if (kind == "system") {
    // An "init" that comes before the user line was written says nothing about this turn, so it
    // doesn't mark it as running.
    if (turn.user_line_written && member_of(line, "subtype") == "init") turn.running = true;
    on_system(context, turn, line);
  } else if (kind == "result") {
    result.end = claude_code_result(turn, line);
  } else if (kind == "control_request") {
    on_control_request(child, turn, line, result.writes);
  } else if (kind == "control_response") {
    // Usually gives no end; only a failed `initialize` ends the turn from here.
    result.end = on_control_response(child, turn, line, result.writes);
  }
  return result;
}

}  // namespace corvella::agent::harness::claude_code
