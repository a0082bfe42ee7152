/*
 * Answers a request for the saved sessions by reading the session folders afresh each time.
 * Folders whose names are session ids become candidates, the picker reads their metadata with the
 * optional folder filter, and the result is sorted newest first before it is turned into protocol
 * records. A missing or unreadable sessions folder gives an empty list, not an error.
 */
#include "gantry/acp/router/list.h"

#include <algorithm>
#include <ctime>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "gantry/acp/router/handlers.h"
#include "gantry/basics/session_picker/session_picker.h"
#include "json/utf8.h"

namespace gantry_acp::router {

namespace fs = std::filesystem;
namespace picker = gantry_basics::session_picker;

namespace {

// Every entry of `home`/sessions whose name is a session id, in the order the file system lists
// them; nothing when the folder is missing or unreadable.
std::vector<picker::Candidate> session_folders(const fs::path& home) {
  std::vector<picker::Candidate> found;
  std::error_code error;
  fs::directory_iterator entries(home / "sessions", error);
  if (error) return found;
  for (auto entry = entries; entry != fs::directory_iterator(); entry.increment(error)) {
    // An error midway ends the walk but keeps the folders found so far.
    if (error) break;
    const std::string name = entry->path().filename().native();
    // File names are plain bytes, while a session id is sent as JSON text, which has to be UTF-8.
    if (!json::utf8::is_valid(name)) continue;
    if (!gantry_harness::host::session::parse_session_id(name)) continue;
    found.push_back({name, entry->path()});
  }
  return found;
}

}  // namespace

std::string rfc3339_seconds(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  // Times before 1970 are raised to 0, and fractions of a second are dropped. For 90061 seconds
  // the day is 1970-01-02 and 3661 seconds remain, which gives "1970-01-02T01:01:01Z".
  const auto seconds = std::max<std::int64_t>(
      0, duration_cast<std::chrono::seconds>(when.time_since_epoch()).count());
  const sys_days day = floor<days>(sys_seconds(std::chrono::seconds(seconds)));
  const year_month_day date(day);
  const hh_mm_ss time(sys_seconds(std::chrono::seconds(seconds)) - day);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     time.hours().count(), time.minutes().count(), time.seconds().count());
}

std::vector<ListedSession> listed_sessions(const fs::path& home,
                                           const gantry_harness::host::session::StoreOpener& store,
                                           const std::optional<std::string>& cwd) {
  std::optional<fs::path> filter;
  if (cwd) {
    // A NUL inside the text would cut the path short at the system call and resolve another
    // folder than the one named; such a path names no folder and stays as sent.
    std::error_code error;
    fs::path canonical;
    if (cwd->find('\0') == std::string::npos) canonical = fs::canonical(fs::path(*cwd), error);
    // The canonical form lets a link and its target name the same folder. A folder that cannot be
    // resolved, such as a deleted one, is still used as a filter, as sent.
    filter = canonical.empty() || error ? fs::path(*cwd) : std::move(canonical);
  }

  std::vector<picker::SessionListing> found;
  auto metas = picker::read_session_metas(store, session_folders(home), filter);
  while (auto entry = metas.next())
    found.push_back(std::move(*entry));
  // Stable, so sessions with the same time keep the order in which they were read.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.modified > b.modified; });

  std::vector<ListedSession> listed;
  for (auto& entry : found) {
    // A session without a known directory is left out, since each listed session carries a `cwd`.
    if (!entry.directory) continue;
    ListedSession session;
    session.session_id = std::move(entry.id);
    session.cwd = entry.directory->string();
    // A name takes precedence over the title from the metadata. If the chosen text is empty,
    // `title` stays unset.
    std::string title = entry.name ? std::move(*entry.name) : std::move(entry.meta.title);
    if (!title.empty()) session.title = std::move(title);
    session.updated_at = rfc3339_seconds(entry.modified);
    listed.push_back(std::move(session));
  }
  return listed;
}

Handled handle_list_sessions(const StatePtr& state, protocol::ListSessionsRequest params,
                             rpc::Responder& responder, const Editor&) {
  protocol::ListSessionsResponse response;
  // The whole list goes into one response. The entries belong to this loop alone, so their strings
  // can be moved out.
  for (auto& listed : listed_sessions(state->home, state->store, params.cwd)) {
    protocol::SessionInfo info;
    info.session_id = std::move(listed.session_id);
    info.cwd = std::move(listed.cwd);
    // A session always works in one folder.
    info.additional_directories = std::vector<std::string>{};
    info.title = std::move(listed.title);
    info.updated_at = std::move(listed.updated_at);
    response.sessions.push_back(std::move(info));
  }
  responder.respond(protocol::encode(response));
  return {};
}

}  // namespace gantry_acp::router
