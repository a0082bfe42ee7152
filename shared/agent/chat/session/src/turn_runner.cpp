#include "agent/chat/session/turn_runner.h"

namespace corvella::agent {

std::expected<std::vector<CheckFinding>, std::string> active_deck_facts(std::int32_t) {
  return std::unexpected(std::string("this presentation couldn't be read for the check"));
}
std::vector<ChatUpdate> pump_chat_session(ChatSession&, const PumpContext&) {
  return {};
}
void merge_chat_updates(ChatSession&, const std::vector<ChatUpdate>&, SteadyTime) {}
void apply_chat_update(TurnRecord&, const ChatUpdate&, SteadyTime) {}
ShownTurn finish_turn_record(TurnRecord record, SteadyTime) {
  return record.turn;
}
std::string tool_call_log_line(std::string_view, const json::Value&, const ToolReply&) {
  return {};
}
void log_tool_call(std::string_view, const json::Value&, const ToolReply&) {}
ToolReply text_tool_result(std::string text) {
  return std::vector<ContentItem>{TextItem{std::move(text)}};
}
ChatUpdate::Failed failure_update(std::string_view, bool, bool) {
  return {};
}
std::string template_feedback_text(const json::Value&) {
  return {};
}

}  // namespace corvella::agent
