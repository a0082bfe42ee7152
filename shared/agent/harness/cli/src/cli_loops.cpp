/*
 * Gives the command-line harnesses their common access to a chat's store, its web-search cell and
 * the agent's input. Turns and session ids go to the store under the chat's id, session ids also
 * under the harness id, and a chat without a store is a normal case in which nothing is kept.
 */
#include "agent/harness/cli/cli_loops.h"

#include "agent/chat/chat_store.h"
#include "agent/harness/reporting.h"
#include "agent/harness/transport/cli/json_lines.h"

namespace corvella::agent::harness::cli {

std::expected<void, std::string> keep_cli_turn(const ChatContext& chat, ShownTurn turn) {
  if (!chat.store) return {};
  return append_turn(*chat.store, chat.chat_id, turn);
}

bool web_search_on(const LoopContext& context) {
  // A chat without a cell counts as off. The cell is read anew on each call, so a change shows at
  // the next one.
  return context.web_search && context.web_search->load() != 0;
}

std::string web_restart_text(std::string_view display_name, bool on) {
  std::string text = "restarting ";
  text += display_name;
  text += " with web search ";
  text += on ? "on" : "off";
  return text;
}

std::optional<std::string> stored_cli_session(const LoopContext& context) {
  if (!context.chat.store) return std::nullopt;
  return stored_harness_session(*context.chat.store, context.chat.chat_id, context.harness_id);
}

bool save_cli_session(LoopContext& context, std::string_view session_id) {
  if (!context.chat.store) return false;
  return save_harness_session(*context.chat.store, context.chat.chat_id, context.harness_id,
                              session_id, [&context](std::string failure) {
                                send_event(context.events, {HarnessEvent::Log{std::move(failure)}});
                              });
}

asio::awaitable<void> answer_agent_request(transport::cli::AgentProcess& child,
                                           const json::Value& id, json::Value result) {
  json::Value answer = json::Value::object();
  // The id is copied as a JSON value, so a number stays a number and a string a string.
  answer["id"] = id;
  answer["result"] = std::move(result);
  co_await transport::cli::write_json_line(child, answer);
}

}  // namespace corvella::agent::harness::cli
