// Where the chats live, the ids of chats, and the UI thread's chat session made on first use.
//
//   roaming folder  $APPDATA/Corvella
//   local folder    $LOCALAPPDATA/Corvella
//   chats folder    local folder/chats, holding chats.db and one folder per chat id
//   a chat's folder chats folder/<chat id>, its workspace "workspace" in it, its attachments
//                   "attachments" in the workspace
//
// A chat id is 15 lowercase hex digits: the time in milliseconds (11 digits) and a per-process
// number (4). Only that form is ever joined to the chats folder, so an id read from outside (a
// command, the history, the store) can name no other folder.
//
//   auto session = borrow_chat_session();  // opens the store on the thread's first use
//   if (!session) return still_busy_text;
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/chat/chat_store.h"
#include "agent/chat/tool_state.h"
#include "agent/harness/harness.h"
#include "deck_host/deck_host.h"

namespace corvella::agent {

// The product's two application-data folders; none when the variable naming it is not set (a
// relative folder would put the user's chats wherever the host program happens to run).
struct ProductFolders {
  std::optional<std::filesystem::path> roaming;
  std::optional<std::filesystem::path> local;
};
ProductFolders product_folders();

// The local folder joined with "chats".
std::filesystem::path chats_folder_of(const std::filesystem::path& local_folder);

// A new chat id for the time given: 11 hex digits of the milliseconds since 1970 (0 before it),
// 4 of (process id x 31 + n) mod 65536, where n counts every id this process made.
std::string new_chat_id(
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Whether a text is a chat id: exactly 15 lowercase hex digits.
bool is_chat_id(std::string_view text);

// The answer for a text that is not a chat id: the chat couldn't be read: "{}" is not a chat id.
std::string not_a_chat_id_text(std::string_view text);

// A chat's folders under the chats folder; the id must be a chat id.
std::filesystem::path chat_folder(const std::filesystem::path& chats_folder, std::string_view id);
std::filesystem::path chat_workspace_folder(const std::filesystem::path& chats_folder,
                                            std::string_view id);
std::filesystem::path chat_attachments_folder(const std::filesystem::path& chats_folder,
                                              std::string_view id);

// The files of an attachments folder: its entries that are not folders and whose names are
// valid UTF-8, with their sizes, sorted by name; none when the folder does not exist.
std::vector<Attachment> list_attachments(const std::filesystem::path& folder);

// Makes the chat with this id the session's chat: its id, attachments record and workspace.
void set_session_chat(ChatSession& session, std::string id);

// Sets a fresh session up: the chats folder and chats.db under the local folder (none when the
// folder is not known or can't be made or opened, logged), the model cache loaded from the
// roaming folder, the first chat id and its attachments and workspace. A session opened again
// after its end (the add-in connected again) keeps its chat.
void open_chat_store(ChatSession& session, const ProductFolders& folders = product_folders());

// A session whose chats.db could not be opened tries again, not waiting for another program's
// lock (or takes the file its held store moved to by itself): the chats of this run kept in memory meanwhile (`held_store`) are moved into it
// and the store held from then on is the file's. Whether the session has chats.db now. Called
// where the file is first needed again: the history opened, a message sent.
bool ensure_chat_store(ChatSession& session);

// At the program's end, a session whose chats of this run are still held in memory tries
// chats.db again until `deadline`, and moves them in once it opens. When it doesn't, the chats
// are kept in `held_chats_file_name` beside it for the next start to move in, and the pane (once)
// and the log say so. A session on chats.db keeps there what the file hasn't taken of this run's
// chats (`ChatStore::keep_unsaved`), told the same way. Whether no chat is left outside chats.db.
bool keep_held_chats(ChatSession& session, std::chrono::steady_clock::time_point deadline);

// After the end: a store whose end kept parts beside chats.db takes no more writes, and goes
// (once its last user lets go); the add-in connected again in this process opens chats.db anew
// and goes on with the chat shown and its agents' sessions (`open_chat_store`).
void let_closed_store_go(ChatSession& session);

// This thread's chat session, opened on its first borrow; none while another borrow is alive.
std::optional<ChatStateBorrow> borrow_chat_session();

// The harness a saved chat continues with: the first of "corvella.gantry-agent",
// "corvella.claude-code", "corvella.codex", "corvella.copilot", "corvella.opencode",
// "corvella.gantry-agent.openrouter" that has a stored session for the chat; none otherwise.
const harness::Harness* chat_harness(ChatStore& store, std::string_view chat_id);
// The same choice over the stored harness ids: the kind, or none.
std::optional<std::uint8_t> harness_kind_for_ids(const std::vector<std::string>& harness_ids);

// The deck tag of a deck: its own tag; else, for a deck with a path, the newest non-empty tag of
// the chats of that path in the store; none otherwise (also without a store).
std::optional<std::string> latest_deck_tag(const windows::DeckIdentity& deck, ChatStore* store);

}  // namespace corvella::agent
