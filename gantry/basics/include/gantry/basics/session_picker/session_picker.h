// The saved sessions of the framework home as a list a front can show: for every saved session
// folder its record (`meta.json`), the name `/name` gave it, the work folder it ran in, a time to
// sort by, and whether a run holds it now. Beside the listing, the small session-folder
// operations that the listing and the session router share: the id rule, the listed-session
// test, the session's work folder and its launcher lock.
//
// Nothing in the listing reports an error: what cannot be read only empties its own field.
//
//   auto metas = read_session_metas(opener, candidates, canonical_work_folder);
//   while (auto entry = metas.next()) { ... }
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "gantry/harness/host/session/paths.h"
#include "json/json.h"
#include "system/file_lock.h"

namespace gantry_basics::session_picker {

// A session's record as the picker reads it; every field may be missing and then is empty.
struct SessionMeta {
  std::string title;                          // the start of the first message the user typed
  std::map<std::string, std::string> labels;  // resume labels, tag to text
  std::uint64_t updated = 0;                  // milliseconds since 1970-01-01T00:00:00Z; 0: unknown
  std::string model;
  std::uint64_t messages = 0;
  json::Value data = json::Value::object();
  bool operator==(const SessionMeta&) const = default;
};

// Reads a record from an object or from an array of the fields in order (title, labels, updated,
// model, messages, data). None when the record fails as a whole: not one JSON value, a key given
// twice, a value of the wrong type (null included), a negative or fractional count, a label
// whose text is not a string.
std::optional<SessionMeta> parse_session_meta(std::string_view bytes);

// One entry of the listing.
struct SessionListing {
  std::string id;
  SessionMeta meta;
  std::optional<std::string> name;
  std::optional<std::filesystem::path> directory;
  std::chrono::system_clock::time_point modified;
  bool running = false;
};

// A session folder the home's enumeration found, with the id it was found under.
struct Candidate {
  std::string id;
  std::filesystem::path folder;
};

// The lazy listing: each `next` reads one more candidate, opening at most one store at a time.
class SessionMetas {
 public:
  SessionMetas(gantry_harness::host::session::StoreOpener home, std::vector<Candidate> candidates,
               std::optional<std::filesystem::path> folder);
  // The next entry that passes; none once every candidate was looked at.
  std::optional<SessionListing> next();

 private:
  std::optional<SessionListing> read(const Candidate& candidate) const;

  gantry_harness::host::session::StoreOpener home_;
  std::vector<Candidate> candidates_;
  std::optional<std::filesystem::path> folder_;
  std::size_t at_ = 0;
};

// `folder` is the work folder to filter by, already made canonical by the caller (or as written
// when that failed); without it every saved session is listed.
SessionMetas read_session_metas(const gantry_harness::host::session::StoreOpener& home,
                                std::vector<Candidate> candidates,
                                std::optional<std::filesystem::path> folder);

// "`{}` is not a session id: it must be digits and dashes" unless `text` is one.
using gantry_harness::host::session::parse_session_id;

// `saved` exists in the folder and `deleting` does not; an error counts as absence.
bool listed_session(const std::filesystem::path& dir);

// The work folder recorded in the folder's `directory` file (trailing line feeds dropped, other
// white space kept) when it names an existing folder that is not a symbolic link.
std::optional<std::filesystem::path> session_directory(const std::filesystem::path& dir);

// Records the work folder through `directory.part`, renamed over `directory`.
using gantry_harness::host::session::write_session_directory;

// True when a run holds the session's launcher lock; a missing lock file means free.
using gantry_harness::host::session::try_lock_launcher_file;

// The outcome of taking the launcher lock.
struct Locked {
  corvella_system::FileLock lock;  // keep it for as long as the session is owned
};
struct Busy {
  bool operator==(const Busy&) const = default;
};
struct Failed {
  std::error_code error;
};
using LauncherLock = std::variant<Locked, Busy, Failed>;

// Creates the folder if needed and takes its launcher lock without waiting.
LauncherLock open_launcher_lock(const std::filesystem::path& dir);

// Whether two paths name the same folder component by component: repeated and trailing
// separators do not matter.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace gantry_basics::session_picker
