#include "agent/chat/session/folders.h"

namespace corvella::agent {

ProductFolders product_folders() {
  return {};
}
std::filesystem::path chats_folder_of(const std::filesystem::path& local_folder) {
  return local_folder / "chats";
}
std::string new_chat_id(std::chrono::system_clock::time_point) {
  return {};
}
bool is_chat_id(std::string_view) {
  return false;
}
std::string not_a_chat_id_text(std::string_view) {
  return {};
}
std::filesystem::path chat_folder(const std::filesystem::path& chats_folder, std::string_view id) {
  return chats_folder / id;
}
std::filesystem::path chat_workspace_folder(const std::filesystem::path& chats_folder,
                                            std::string_view id) {
  return chat_folder(chats_folder, id) / "workspace";
}
std::filesystem::path chat_attachments_folder(const std::filesystem::path& chats_folder,
                                              std::string_view id) {
  return chat_workspace_folder(chats_folder, id) / "attachments";
}
std::vector<Attachment> list_attachments(const std::filesystem::path&) {
  return {};
}
void set_session_chat(ChatSession&, std::string) {}
void open_chat_store(ChatSession&, const ProductFolders&) {}
std::optional<ChatStateBorrow> borrow_chat_session() {
  return borrow_chat_state();
}
const harness::Harness* chat_harness(ChatStore&, std::string_view) {
  return nullptr;
}
std::optional<std::uint8_t> harness_kind_for_ids(const std::vector<std::string>&) {
  return {};
}
std::optional<std::string> latest_deck_tag(const windows::DeckIdentity&, ChatStore*) {
  return {};
}

}  // namespace corvella::agent
