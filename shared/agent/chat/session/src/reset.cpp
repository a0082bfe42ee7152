#include "agent/chat/session/reset.h"

namespace corvella::agent {

void stop_chat_turn(ChatSession&) {}
void reset_chat_session(ChatSession&) {}
std::expected<OpenedChat, std::string> open_chat(std::string_view) {
  return std::unexpected(std::string("Saved chats can't be read."));
}
std::expected<OpenedChat, std::string> open_chat_in(ChatSession&, std::string_view) {
  return std::unexpected(std::string("Saved chats can't be read."));
}

}  // namespace corvella::agent
