// The mark of an agent session log that stopped being written, in the first of its places that
// takes it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "agent/harness/unsaved_mark.h"

namespace corvella::agent::harness {
namespace {

namespace fs = std::filesystem;

// FNV-1a over the folder's path: a name that stays the same across runs for one chat folder.
std::string digest_of(const fs::path& folder) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : folder.lexically_normal().string()) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return fmt::format("{:016x}", hash);
}

// The user's own folder of a variable, when it names an absolute one.
std::optional<fs::path> folder_of(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || *value == '\0') return std::nullopt;
  fs::path folder(value);
  if (!folder.is_absolute()) return std::nullopt;
  return folder;
}

std::optional<fs::path> cache_folder() {
  if (auto cache = folder_of("XDG_CACHE_HOME")) return cache;
  if (auto home = folder_of("HOME")) return *home / ".cache";
  return std::nullopt;
}

struct Place {
  fs::path folder;
  fs::path mark;
  bool made = true;  // the folder is made (0700) when missing; else it must be there
};

std::vector<Place> places_of(const fs::path& chat_folder) {
  std::vector<Place> places;
  places.push_back({chat_folder / ".corvella", chat_folder / ".corvella" / "unsaved"});
  const fs::path chats = chat_folder.parent_path();
  if (!chats.empty() && chat_folder.has_filename()) {
    places.push_back({chats, chats / (chat_folder.filename().string() + ".unsaved"), false});
  }
  const std::string name = digest_of(chat_folder) + ".unsaved";
  for (const std::optional<fs::path>& user : {folder_of("XDG_RUNTIME_DIR"), cache_folder()}) {
    if (!user) continue;
    const fs::path folder = *user / "corvella-chat-unsaved";
    places.push_back({folder, folder / name});
  }
  return places;
}

// Makes the mark in `place`; the system's error when it cannot.
std::optional<std::string> make_mark(const Place& place) {
  if (place.made && ::mkdir(place.folder.c_str(), 0700) != 0 && errno != EEXIST)
    return std::strerror(errno);
  const int fd = ::open(place.mark.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return std::nullopt;
}

}  // namespace

MarkNoted note_session_saving(const fs::path& chat_folder, std::string_view title) {
  if (title.starts_with(unsaved_notice_start)) {
    std::string failures;
    for (const Place& place : places_of(chat_folder)) {
      auto failed = make_mark(place);
      if (!failed) return {true, std::nullopt};
      failures +=
          fmt::format("{}{}: {}", failures.empty() ? "" : "; ", place.mark.string(), *failed);
    }
    return {true, "the chat's mark of a session no longer saved could be made nowhere (" +
                      failures + ")"};
  }
  if (title.starts_with(saved_again_notice_start)) {
    (void)take_unsaved_mark(chat_folder);
    return {true, std::nullopt};
  }
  return {false, std::nullopt};
}

bool take_unsaved_mark(const fs::path& chat_folder) {
  bool held = false;
  for (const Place& place : places_of(chat_folder))
    held = ::unlink(place.mark.c_str()) == 0 || held;
  return held;
}

}  // namespace corvella::agent::harness
