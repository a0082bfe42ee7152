// The chat's mark that its agent's session log stopped being written (and was not written
// again): set by the agent's notice that the log stopped, removed by the one that it writes again.
// The chat reopened with the mark says at once that the model lost what was said after that
// (`lost_turns_text`), before the next message is sent; an agent started again within an open
// chat says so as it connects. Whoever tells it takes the mark, so it is told once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvella::agent::harness {

// The agent's words on its session log: its notice when the log stops being written and when it
// is written again (the program's own agent process says so).
inline constexpr std::string_view unsaved_notice_start = "The session is no longer saved: ";
inline constexpr std::string_view saved_again_notice_start = "The session is saved again";
// The chat's notice when its agent's session is resumed from a log that stopped being written:
// what was said after that is not in the model's memory.
inline constexpr std::string_view lost_turns_text =
    "The model has lost what was said in this chat after its session stopped being saved: it "
    "remembers the chat only up to then.";

// Where the mark stands: "<chat folder>/.corvella/unsaved"; when that folder takes no file,
// "<chat id>.unsaved" beside the chat folder (beside chats.db); when neither does, "<a digest of
// the chat folder's path>.unsaved" in "corvella-chat-unsaved" (0700) of the user's runtime folder
// ($XDG_RUNTIME_DIR), else of the cache folder ($XDG_CACHE_HOME, else ~/.cache). A data folder
// read-only while the log failed still leaves a mark for the reopening.
struct MarkNoted {
  bool saving = false;                 // the title was one of the two
  std::optional<std::string> failure;  // the mark could be made in none of its places: why
};

// Sets or removes the mark for the agent's notice `title`.
MarkNoted note_session_saving(const std::filesystem::path& chat_folder, std::string_view title);
// Whether the chat held the mark in any of its places; it is removed from all.
bool take_unsaved_mark(const std::filesystem::path& chat_folder);

}  // namespace corvella::agent::harness
