// The saved sessions as `session/list` shows them: read from the session store on disk, never
// from a running session process.
//
//   auto entries = listed_sessions(home, store, "/work/deck");   // newest first
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gantry/harness/host/session/paths.h"

namespace gantry_acp::router {

// One entry of the listing.
struct ListedSession {
  std::string session_id;
  std::string cwd;                   // the folder the session worked in
  std::optional<std::string> title;  // its name, else its title; none when both are empty
  std::string updated_at;            // RFC 3339, UTC, whole seconds, "Z"
  bool operator==(const ListedSession&) const = default;
};

// "1970-01-01T00:00:00Z" for the epoch; times before it are written as the epoch.
std::string rfc3339_seconds(std::chrono::system_clock::time_point when);

// The saved sessions under `home`/sessions, newest first (ties keep the folder's listing order),
// each with a recorded folder; with `cwd`, only those whose recorded folder is that folder
// (both sides made canonical where possible and compared by components). Never fails: what
// cannot be read drops out.
std::vector<ListedSession> listed_sessions(const std::filesystem::path& home,
                                           const gantry_harness::host::session::StoreOpener& store,
                                           const std::optional<std::string>& cwd);

}  // namespace gantry_acp::router
