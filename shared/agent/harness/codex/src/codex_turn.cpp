// The pieces of a Codex turn that do not wait on the app server: its command line, tool answers,
// web search lines, the interrupt, compaction notices and the turn's end.
#include <fmt/format.h>

#include "agent/harness/codex/codex_turn.h"
#include "agent/harness/transport/cli/json_lines.h"
#include "codex_json.h"
#include "json/base64.h"
#include "json/utf8.h"

namespace corvella::agent::harness::codex {

namespace {

using detail::codex_member;
using detail::codex_string;

// Holds the parts of a turn that turn Codex's JSON into chat events and the chat's choices and
// tool replies into what Codex expects. The functions share the CodexTurnState that the session's
// loop passes in: notices and deltas mark it as they arrive, codex_interrupt reads it to see if a
// stop can be sent, and codex_turn_end weighs the marks to choose the final event. Members of
// unexpected type are treated as missing, so an odd message doesn't throw.
constexpr std::uint8_t codex_kind = 3;

// The media type named by the bytes' signature; anything unknown counts as PNG.
std::string_view image_media_type(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return "image/gif";
  // The name sits at bytes 8 to 11, after "RIFF" and four bytes of length, so at least 12 bytes
  // are needed; substr would throw on a text shorter than 8.
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") {
    return "image/webp";
  }
  return "image/png";
}

json::Value input_text_item(std::string text) {
  json::Value item = json::Value::object();
  item["type"] = "inputText";
  item["text"] = std::move(text);
  return item;
}

}  // namespace

// Builds the child's arguments: "app-server", then a "-c" and a key=value text for each setting,
// such as "-c" and "web_search=\"live\"". They hold for the life of the process, which is why a
// changed web search choice needs a new child.
std::vector<std::string> codex_config_overrides(const AgentChoice& choices, bool web_search) {
  std::vector<std::string> arguments{"app-server"};
  auto setting = [&arguments](std::string text) {
    arguments.emplace_back("-c");
    arguments.push_back(std::move(text));
  };
  for (std::string_view feature : codex_disabled_features) {
    setting(fmt::format("features.{}=false", feature));
  }
  setting(fmt::format("web_search=\"{}\"", web_search ? "live" : "disabled"));
  setting("tools.update_plan.enabled=false");
  setting("project_doc_max_bytes=0");
  setting("include_apps_instructions=false");
  // Without a chosen limit nothing is passed. codex_kind must stay equal to the session's
  // codex_session_kind, or this limit would come from another agent's choices than the model and
  // effort.
  if (const auto& compact_at = choices.choice_for(codex_kind).compact_at) {
    setting(fmt::format("model_auto_compact_token_limit={}", *compact_at));
  }
  return arguments;
}

// Turns a tool's reply into the answer to "item/tool/call". A failed tool is still a normal
// answer, with its error as text and success false. A good reply gives one text item, then at most
// one image.
json::Value codex_tool_result(const ToolReply& reply) {
  json::Value items = json::Value::array();
  json::Value result = json::Value::object();
  if (!reply) {
    items.push_back(input_text_item(reply.error()));
    result["contentItems"] = std::move(items);
    result["success"] = false;
    return result;
  }
  items.push_back(input_text_item(join_text_items(*reply)));
  for (const ContentItem& content : *reply) {
    const auto* image = std::get_if<ImageItem>(&content);
    if (!image) continue;
    std::optional<std::string> bytes;
    if (image->source == ImageItem::Source::bytes) {
      bytes = image->data;
    } else if (image->source == ImageItem::Source::base64) {
      // Decoded only to read the signature, then encoded again below. Data that can't be decoded
      // leaves `bytes` empty, and the next image is tried.
      bytes = json::decode_base64(image->data);
    }
    if (!bytes) continue;
    json::Value item = json::Value::object();
    item["type"] = "inputImage";
    item["imageUrl"] =
        fmt::format("data:{};base64,{}", image_media_type(*bytes), json::encode_base64(*bytes));
    items.push_back(std::move(item));
    // Only the first image with usable bytes is sent.
    break;
  }
  result["contentItems"] = std::move(items);
  result["success"] = true;
  return result;
}

// Makes the chat's line for a web search item, called when the item starts and again when it
// completes, with the same call id. An item that starts without its query or address gives no line
// yet; once completed it is always shown.
std::optional<HarnessEvent::ToolLine> codex_web_search_line(const json::Value& item,
                                                            bool completed) {
  static const json::Value no_action = json::Value::object();
  const json::Value* action = codex_member(item, "action");
  if (!action) action = &no_action;
  const std::string* action_type = codex_string(*action, "type");
  const bool page_read =
      action_type && (*action_type == "findInPage" || *action_type == "openPage");
  HarnessEvent::ToolLine line;
  line.input = json::Value::object();
  bool shown = completed;
  if (page_read) {
    line.kind = "web_fetch";
    const json::Value* url = codex_member(*action, "url");
    line.input["url"] = url ? *url : json::Value();
    shown = shown || (url && url->is_string());
  } else {
    line.kind = "web_search";
    const std::string* query = codex_string(*action, "query");
    // The action's own query is preferred, and the item's is used when the action has none.
    if (!query) query = codex_string(item, "query");
    line.input["query"] = query ? *query : std::string();
    shown = shown || (query && !query->empty());
  }
  if (completed) {
    line.state = ToolLineState::Done;
    const json::Value* results = codex_member(item, "results");
    if (results && results->is_array()) line.output = fmt::format("{} results", results->size());
  }
  if (const std::string* id = codex_string(item, "id")) line.call_id = *id;
  if (!shown) return std::nullopt;
  return line;
}

// Sends the interrupt once the user has stopped the turn, Codex has started it and its id is
// known. These can come in any order, so the session calls this after each of them, and only the
// call that finds all three sends.
asio::awaitable<void> codex_interrupt(CodexChild& child, CodexTurnState& turn) {
  if (!turn.turn_id || !turn.started || !turn.stopped || turn.interrupt_sent) co_return;
  // Set before the wait, so no later call can send a second interrupt.
  turn.interrupt_sent = true;
  json::Value params = json::Value::object();
  params["threadId"] = child.thread_id;
  params["turnId"] = *turn.turn_id;
  auto sent =
      transport::cli::send_jsonrpc_request(child.child, "turn/interrupt", std::move(params));
  co_await std::move(sent);
}

// Logs each notice, but reports Summarized just once, and only in a turn that asked for a
// compaction. Codex may announce one compaction by two different messages, and it may also compact
// by itself during a message turn.
void codex_compacted(CodexTurnState& turn, LoopContext& context) {
  forward_harness_update(context, {HarnessEvent::Log{"Codex compacted the conversation"}});
  if (turn.compaction && !turn.compaction_reported) {
    turn.compaction_reported = true;
    turn.answer.has_output = true;
    forward_harness_update(context, {HarnessEvent::Summarized{true}});
  }
}

std::string codex_answer_delta(CodexTurnState& turn, const json::Value& params) {
  const std::string* delta = codex_string(params, "delta");
  std::string_view words = delta ? std::string_view(*delta) : std::string_view();
  // Text after a tool begins a new paragraph, so its own leading white space is dropped:
  // "\n\nDone" becomes "Done".
  if (turn.answer.has_text && turn.answer.tool_since_text) {
    std::size_t at = 0;
    while (at < words.size()) {
      std::size_t next = at;
      if (!json::utf8::is_white_space(json::utf8::next_code_point(words, next))) break;
      at = next;
    }
    words.remove_prefix(at);
  }
  return append_paragraph(turn.answer, words);
}

// Chooses the event that closes the turn. The order matters: a user's stop wins over any status,
// and a reported compaction counts as success even if the turn then failed. The message comes from
// the turn's own error, else the last error kept, else the status.
HarnessEvent codex_turn_end(const CodexTurnState& turn, const json::Value& completed) {
  const std::string* status_text = codex_string(completed, "status");
  const std::string status = status_text ? *status_text : std::string();
  std::string message = status;
  const json::Value* error = codex_member(completed, "error");
  if (const std::string* error_message = error ? codex_string(*error, "message") : nullptr) {
    message = *error_message;
  } else if (turn.last_error) {
    message = *turn.last_error;
  }
  auto user_text = [&message] {
    return classify_agent_failure(message, codex_sign_in_text, codex_usage_text, codex_error_text);
  };
  if (turn.stopped) {
    if (!turn.compaction) return {HarnessEvent::Stopped{}};
    return {HarnessEvent::CompactResult{std::string("stopped by the user")}};
  }
  if (!turn.compaction && status == "interrupted") return {HarnessEvent::Stopped{}};
  if (turn.compaction) {
    if (turn.compaction_reported) return {HarnessEvent::CompactResult{}};
    if (status == "completed") {
      return {HarnessEvent::CompactResult{std::string("Nothing to compress yet.")}};
    }
    return {HarnessEvent::CompactResult{user_text()}};
  }
  // A completed turn with a kept error isn't Done; it fails with that error's text.
  if (status == "completed" && !turn.last_error) return {HarnessEvent::Done{}};
  return {HarnessEvent::Failed{user_text(), false, turn.answer.has_output}};
}

}  // namespace corvella::agent::harness::codex
