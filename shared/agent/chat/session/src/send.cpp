#include "agent/chat/session/send.h"

namespace corvella::agent {

std::expected<std::vector<std::filesystem::path>, ChatNotice> start_chat_turn(
    ChatSession&, std::string_view, const std::vector<LocalFile>&,
    const std::vector<Microsoft365File>&, const windows::DeckHost&) {
  return std::unexpected(ChatNotice{"Sending isn't built yet.", ChatNotice::Kind::plain});
}
void render_chat_context(ChatSession&, std::string_view, const std::vector<Attachment>&) {}
void send_followup_message(ChatSession&, std::string) {}
std::string chat_title(std::string_view, const std::vector<Attachment>&) {
  return {};
}
std::string unused_attachment_name(std::string_view name, const std::vector<std::string>&) {
  return std::string(name);
}
std::string megabytes_text(std::uint64_t) {
  return {};
}
std::expected<std::string, std::string> new_deck_id() {
  return std::unexpected(std::string());
}

}  // namespace corvella::agent
