#include "agent/chat/session/folders.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "agent/account/harnesses.h"
#include "agent/account/models.h"
#include "agent/wake/pane_wake_hook.h"
#include "base/addin_log.h"

namespace corvella::agent {
namespace {

// An environment variable's folder joined with "Corvella"; none when unset or empty.
std::optional<std::filesystem::path> product_folder_in(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value) / "Corvella";
}

bool valid_utf8_name(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
      ++at;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code = lead & 0x07;
    } else {
      return false;
    }
    if (at + length > text.size()) return false;
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    static constexpr std::array<std::uint32_t, 5> smallest = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    at += length;
  }
  return true;
}

// The priority in which a saved chat's harness is chosen among its stored sessions.
struct HarnessPriority {
  std::string_view id;
  std::uint8_t kind;
};
constexpr std::array<HarnessPriority, 6> harness_priority = {{
    {"corvella.gantry-agent", 0},
    {"corvella.claude-code", 2},
    {"corvella.codex", 3},
    {"corvella.copilot", 4},
    {"corvella.opencode", 5},
    {"corvella.gantry-agent.openrouter", 1},
}};

}  // namespace

ProductFolders product_folders() {
  return ProductFolders{product_folder_in("APPDATA"), product_folder_in("LOCALAPPDATA")};
}

std::filesystem::path chats_folder_of(const std::filesystem::path& local_folder) {
  return local_folder / "chats";
}

std::string new_chat_id(std::chrono::system_clock::time_point now) {
  static std::atomic<std::uint32_t> made{0};
  const std::uint32_t n = made.fetch_add(1, std::memory_order_relaxed);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
  const std::uint64_t millis = ms.count() < 0 ? 0 : static_cast<std::uint64_t>(ms.count());
  const auto pid = static_cast<std::uint32_t>(::getpid());
  const std::uint32_t number = (pid * 31U + n) % 65536U;
  // Eleven digits hold the milliseconds until the year 2527; later times keep their low digits
  // so that the id keeps its form.
  return fmt::format("{:011x}{:04x}", millis & 0xFFFFFFFFFFFULL, number);
}

bool is_chat_id(std::string_view text) {
  return text.size() == 15 && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::string not_a_chat_id_text(std::string_view text) {
  return fmt::format("the chat couldn't be read: \"{}\" is not a chat id", text);
}

std::filesystem::path chat_folder(const std::filesystem::path& chats_folder, std::string_view id) {
  return chats_folder / std::string(id);
}

std::filesystem::path chat_workspace_folder(const std::filesystem::path& chats_folder,
                                            std::string_view id) {
  return chat_folder(chats_folder, id) / "workspace";
}

std::filesystem::path chat_attachments_folder(const std::filesystem::path& chats_folder,
                                              std::string_view id) {
  return chat_workspace_folder(chats_folder, id) / "attachments";
}

std::vector<Attachment> list_attachments(const std::filesystem::path& folder) {
  std::vector<Attachment> files;
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return files;
  for (const std::filesystem::directory_entry& entry : entries) {
    std::error_code entry_error;
    const std::filesystem::file_status status = entry.symlink_status(entry_error);
    if (entry_error || std::filesystem::is_directory(status)) continue;
    std::string name = entry.path().filename().string();
    if (!valid_utf8_name(name)) continue;
    std::uint64_t size = 0;
    if (std::filesystem::is_regular_file(status)) {
      const std::uintmax_t bytes = entry.file_size(entry_error);
      if (!entry_error) size = bytes;
    }
    files.push_back(Attachment{std::move(name), std::nullopt, size});
  }
  std::ranges::sort(files, {}, &Attachment::name);
  return files;
}

void set_session_chat(ChatSession& session, std::string id) {
  session.chat_id = std::move(id);
  if (session.chats_folder.empty()) {
    session.attachments = ChatAttachments{};
    session.tools.workspace.reset();
    return;
  }
  session.attachments.folder = chat_attachments_folder(session.chats_folder, session.chat_id);
  session.attachments.files = list_attachments(session.attachments.folder);
  session.tools.workspace = chat_workspace_folder(session.chats_folder, session.chat_id);
}

namespace {

// How long the first opening of chats.db, on the pane's thread, waits for another program's
// lock, and how long a later try does: the chats of a run that can't open it are held in memory,
// and the held store tries again itself at its next statement.
constexpr auto first_open_wait = std::chrono::milliseconds(100);
constexpr auto reopen_wait = std::chrono::milliseconds(0);

// The session's store in memory for this run's chats, held for chats.db in its chats folder.
bool hold_chats_in_memory(ChatSession& session) {
  if (session.held_store) return true;
  auto fresh = open_chat_store_in_memory();
  if (!fresh) return false;
  session.held_store = std::move(*fresh);
  if (!session.chats_folder.empty()) session.held_store->hold_for(session.chats_folder);
  session.held_store->kept_by_this_run(session.kept_marks);
  return true;
}

}  // namespace

bool ensure_chat_store(ChatSession& session) {
  if (session.store) return true;
  if (session.chats_folder.empty()) return false;
  if (!hold_chats_in_memory(session)) return false;
  if (auto opened = session.held_store->open_held_file(reopen_wait); !opened) {
    // chats.db's own failure stays the one told while only the files kept beside it hold the
    // chats back.
    if (!session.store_problem || !session.held_store->held_back_by_kept())
      session.store_problem = std::move(opened.error());
    return false;
  }
  windows::write_addin_log("chats: chats.db is open now, with the chats kept meanwhile");
  if (std::optional<ChatStore::FileOpened> found = session.held_store->take_file_opened();
      found && found->set_aside) {
    session.store_notice = set_aside_notice(*found->set_aside);
    windows::write_addin_log("chats: " + *session.store_notice);
  }
  session.store = std::exchange(session.held_store, nullptr);
  session.store_problem.reset();
  // The chat told it can't be saved is in the file now: that notice is taken back.
  if (!session.store_problem_told.empty() && session.store_problem_told == session.chat_id) {
    session.pending_updates.push_back(
        ChatUpdate{ChatUpdate::Notice{std::exchange(session.store_problem_told_text, {}), true}});
  }
  session.store_problem_told.clear();
  return true;
}

void open_chat_store(ChatSession& session, const ProductFolders& folders) {
  session.opened = true;
  if (folders.local) {
    session.chats_folder = chats_folder_of(*folders.local);
    if (auto opened = open_or_replace_chat_database(session.chats_folder, first_open_wait,
                                                    session.kept_marks)) {
      session.store = std::move(opened->store);
      if (opened->set_aside) {
        session.store_notice = set_aside_notice(*opened->set_aside);
        windows::write_addin_log("chats: " + *session.store_notice);
      }
      // The chats an earlier run's end kept beside chats.db, moved in.
      for (const std::string& line : session.store->take_log_lines())
        windows::write_addin_log("chats: " + line);
    } else {
      session.store_problem = std::move(opened.error());
      windows::write_addin_log("chats: " + *session.store_problem);
      // The chats of this run are kept in memory until chats.db opens (`ensure_chat_store`).
      (void)hold_chats_in_memory(session);
    }
  } else {
    // A relative folder would put chats.db wherever the host program was started from.
    session.store_problem = "LOCALAPPDATA is not set";
    windows::write_addin_log("chats: LOCALAPPDATA is not set");
  }
  if (folders.roaming) (void)account::load_models_cache(*folders.roaming);
  // The add-in connected again after an end goes on with the chat the pane still shows, and its
  // agents' sessions, wherever they are kept.
  if (is_chat_id(session.chat_id)) {
    set_session_chat(session, session.chat_id);
    if (ChatStore* const store = chat_store_for_writes(session))
      store->carry_sessions(session.chat_id, session.carried_sessions);
  } else {
    set_session_chat(session, new_chat_id());
  }
  session.carried_sessions.clear();
}

void let_closed_store_go(ChatSession& session) {
  for (std::shared_ptr<ChatStore>* store : {&session.store, &session.held_store}) {
    if (!*store || !(*store)->writes_closed()) continue;
    session.carried_sessions = (*store)->run_sessions(session.chat_id);
    for (std::string& mark : (*store)->kept_marks())
      session.kept_marks.push_back(std::move(mark));
    store->reset();
    session.opened = false;
  }
}

namespace {

// What the pane is told of an end that kept the chats beside chats.db (`why` kept them out): the
// program's end, whose next start moves them in, or the add-in's disconnection, whose next
// connection does.
std::string kept_at_end_text(const ChatSession& session, std::string_view why) {
  if (session.add_in_disconnecting) {
    return fmt::format(
        "This chat couldn't be saved in chats.db before the add-in was disconnected ({}). It is "
        "kept beside it in {} and moved in when the add-in is connected again.",
        why, held_chats_file_name);
  }
  return fmt::format(
      "This chat couldn't be saved in chats.db before the program ended ({}). It is kept beside "
      "it in {} and moved in at the next start.",
      why, held_chats_file_name);
}

// What chats.db on file hasn't taken of this run's chats (another program's lock outlasted the
// end's wait, or the file went while nothing could be made in its place), kept beside it.
bool keep_unsaved_chats(ChatSession& session) {
  ChatStore& store = *session.store;
  // What the run kept beside chats.db while it went on and chats.db hasn't taken yet is told
  // as the end's own keeping is.
  const bool waiting = store.kept_chats_waiting();
  if (!store.has_unsaved() && !waiting) return true;
  store.stop_retries();
  const std::string why = store.unsaved_why();
  auto kept = store.keep_unsaved();
  if (kept && !*kept && waiting) {
    if (auto file = store.keep_held_chats()) kept = std::optional(std::move(*file));
  }
  std::string told;
  if (kept && *kept) {
    told = kept_at_end_text(session, why);
    windows::write_addin_log(
        fmt::format("chats: chats.db didn't take everything before the end: {}; what it didn't "
                    "take of this run's chats is kept in {}",
                    why, (*kept)->string()));
  } else if (kept) {
    return true;
  } else {
    told = "This chat can't be saved: " + why;
    windows::write_addin_log(fmt::format(
        "chats: chats.db didn't take everything before the end: {}; what it didn't take of this "
        "run's chats is lost: it couldn't be kept in {}: {}",
        why, held_chats_file_name, kept.error()));
  }
  session.pending_updates.push_back(ChatUpdate{ChatUpdate::Notice{std::move(told)}});
  wake_pane_now();
  return false;
}

}  // namespace

bool keep_held_chats(ChatSession& session, std::chrono::steady_clock::time_point deadline) {
  if (session.store) return keep_unsaved_chats(session);
  if (!session.held_store || session.chats_folder.empty() || !session.held_store->holds_chats()) {
    return true;
  }
  for (;;) {
    if (ensure_chat_store(session)) return true;
    if (std::chrono::steady_clock::now() + held_retry_pause >= deadline) break;
    std::this_thread::sleep_for(held_retry_pause);
  }
  const std::string why = session.store_problem.value_or("chats.db isn't open");
  auto kept = session.held_store->keep_held_chats();
  std::string told;
  if (kept) {
    told = kept_at_end_text(session, why);
    windows::write_addin_log(
        fmt::format("chats: chats.db couldn't be opened before the end: {}; "
                    "the chats of this run are kept in {}",
                    why, kept->string()));
  } else {
    told = "This chat can't be saved: " + why;
    windows::write_addin_log(fmt::format(
        "chats: chats.db couldn't be opened before the end: {}; the chats of this run are lost: "
        "they couldn't be kept in {}: {}",
        why, held_chats_file_name, kept.error()));
  }
  session.pending_updates.push_back(ChatUpdate{ChatUpdate::Notice{std::move(told)}});
  wake_pane_now();
  return false;
}

std::optional<ChatStateBorrow> borrow_chat_session() {
  std::optional<ChatStateBorrow> borrow = borrow_chat_state();
  if (borrow && !borrow->state().opened) open_chat_store(borrow->state());
  return borrow;
}

std::optional<std::uint8_t> harness_kind_for_ids(const std::vector<std::string>& harness_ids) {
  for (const HarnessPriority& candidate : harness_priority) {
    if (std::ranges::find(harness_ids, candidate.id) != harness_ids.end()) return candidate.kind;
  }
  return std::nullopt;
}

const harness::Harness* chat_harness(ChatStore& store, std::string_view chat_id) {
  const std::optional<std::uint8_t> kind = harness_kind_for_ids(stored_harness_ids(store, chat_id));
  if (!kind) return nullptr;
  return &account::harness_of(*kind);
}

std::optional<std::string> latest_deck_tag(const windows::DeckIdentity& deck, ChatStore* store) {
  if (!deck.tag.empty()) return deck.tag;
  if (deck.full_name.find_first_of("/\\") == std::string::npos) return std::nullopt;
  if (store == nullptr) return std::nullopt;
  return latest_deck_tag(*store, deck.full_name);
}

}  // namespace corvella::agent
