/*
 * Keeps the small marker files that tell a later start how a session stands: whether it was
 * started, whether it is to be kept, and which turns its log could not save. `started` and `saved`
 * lie in the session folder, and the resources `Unmarked` and `Unsaved` are dropped when their
 * mark is attempted. At exit `discard_unsaved` removes a folder that nothing asks to keep. A mark
 * for unsaved turns carries a time in its name and goes to the first place that takes it: the
 * folder, beside it, or a folder of the user's. Finding relies on the same places and name
 * prefixes as writing, so the two must change together.
 */
#include "gantry/harness/host/session/markers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <expected>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/agent/conversation.h"
#include "gantry/ecs/session/session_log.h"
#include "gantry/harness/host/cli.h"
#include "gantry/harness/host/exit.h"
#include "gantry/harness/host/launcher.h"
#include "gantry/harness/host/session/paths.h"
#include "gantry/memory/writer.h"
#include "system/private_files.h"
#include "trace/subscriber.h"

namespace gantry_harness::host::session {

namespace fs = std::filesystem;

std::string_view start_text(AppStart::Value value) {
  switch (value) {
    case AppStart::New:
      return "new";
    case AppStart::Resumed:
      return "resumed";
    case AppStart::Reloaded:
      return "reloaded";
    case AppStart::Restarted:
      return "restarted";
  }
  return "new";
}

// A folder not yet started is new whatever the variable says. For a started one "reloaded" and
// "restarted" are taken at their word, and a null or any other text means resumed.
AppStart::Value start_of_folder(bool started, const char* gantry_start) {
  if (!started) return AppStart::New;
  if (gantry_start) {
    if (std::strcmp(gantry_start, "reloaded") == 0) return AppStart::Reloaded;
    if (std::strcmp(gantry_start, "restarted") == 0) return AppStart::Restarted;
  }
  return AppStart::Resumed;
}

void mark_started(ecs::World& world) {
  // Dropped before the write and whatever its result: a failure is logged, and the resource does
  // not come back for another try.
  world.remove_resource<Unmarked>();
  const SessionPaths* paths = world.get_resource<SessionPaths>();
  if (!paths) return;
  if (auto written = write_marker(paths->folder / "started"); !written) {
    trace::event(trace::Level::error, log_target,
                 fmt::format("could not mark the session started: {}", written.error().message()));
  }
}

namespace {

// The flag is read under the writer's own mutex, since the writer's state is shared. A log without
// a writer has written nothing.
bool log_wrote_something(const gantry_ecs::session_log::SessionLog& log) {
  const auto& writer = log.writer();
  if (!writer) return false;
  std::lock_guard lock(writer->mutex);
  return writer->state.written_something;
}

using gantry_core::completion::message::Message;

}  // namespace

// Two things have to hold before the session counts as saved: the log has written something, and
// some conversation holds a message other than a system one.
void mark_saved(ecs::Opt<ecs::Res<gantry_ecs::session_log::SessionLog>> log,
                AgentConversations agents, ecs::Res<SessionPaths> paths, ecs::Commands commands) {
  if (!log || !log_wrote_something(*log)) return;
  bool exchanged = false;
  for (const auto& conversation : agents) {
    for (const auto& message : conversation.messages) {
      // Message slots may be null and are skipped. A conversation of system messages alone does
      // not count as an exchange.
      if (message && !std::holds_alternative<Message::System>(message->value)) exchanged = true;
    }
    if (exchanged) break;
  }
  if (!exchanged) return;
  // Dropped even if the marker below cannot be written; that failure is only logged.
  commands.remove_resource<Unsaved>();
  if (auto written = write_marker(paths->folder / "saved"); !written) {
    trace::event(trace::Level::warn, log_target,
                 fmt::format("could not mark the session saved: {}", written.error().message()));
  }
}

// Keeps the session without asking whether anything was exchanged, unlike `mark_saved`. Without
// `Unsaved` there is nothing left to do, so repeated calls do no harm.
void keep_session(ecs::World& world) {
  if (!world.contains_resource<Unsaved>()) return;
  const SessionPaths* paths = world.get_resource<SessionPaths>();
  if (!paths) return;
  world.remove_resource<Unsaved>();
  // The waiting lines are written before the marker, so that `saved` is not put down ahead of the
  // lines it speaks for.
  if (const auto* log = world.get_resource<gantry_ecs::session_log::SessionLog>())
    log->write_waiting_lines();
  if (auto written = write_marker(paths->folder / "saved"); !written) {
    trace::event(trace::Level::warn, log_target,
                 fmt::format("could not mark the session saved: {}", written.error().message()));
  }
}

void discard_unsaved(ecs::MessageReader<ecs::AppExit> exits, ecs::Opt<ecs::Res<cli::Cli>> cli,
                     ecs::Opt<ecs::Res<AppStart>> start,
                     ecs::Opt<ecs::Res<exit::ExitReason>> reason,
                     ecs::Opt<ecs::Res<launcher::LauncherRun>> run,
                     ecs::Opt<ecs::Res<Scratch>> scratch, ecs::Res<SessionPaths> paths) {
  bool hand_over = false;
  bool failure = false;
  for (const ecs::AppExit& message : exits.read()) {
    if (message.code == exit::reload_code) hand_over = true;
    if (message.is_error()) failure = true;
  }
  // A known reason overrules the exit code in both directions: with the reload code but another
  // reason this is no hand-over.
  if (reason) hand_over = std::holds_alternative<exit::ExitReason::Reload>(reason->value);

  const cli::Front* front = cli ? cli->chosen() : nullptr;
  bool keep = false;
  // With a router in front only a resumed session is kept; the `saved` marker, a `switch` entry
  // and a hand-over are not asked about.
  if (front && front->router) {
    keep = start && start->value == AppStart::Resumed;
  } else {
    std::error_code ignored;
    // Any answer but "not found" keeps the folder, a failed look-up included, so in doubt nothing
    // is deleted.
    keep = hand_over || saved_session(paths->folder) ||
           fs::symlink_status(paths->folder / "switch", ignored).type() != fs::file_type::not_found;
  }
  if (keep) return;

  // After a failure the log in the scratch folder is moved to the launcher's run folder, ahead of
  // the removal below. An error is ignored and does not hold up the exit.
  if (failure && run && scratch && scratch->folder) {
    std::error_code ignored;
    fs::rename(agent_log_path(*scratch->folder), run->folder / "agent.log", ignored);
  }
  std::error_code ignored;
  fs::remove_all(paths->folder, ignored);
}

namespace {

constexpr std::string_view unsaved_mark = "unsaved-";

// For "/s/abc" this gives "abc.unsaved-", to which the time is added. The folder's name in front
// keeps neighbouring sessions apart.
std::string beside_name(const fs::path& folder) {
  return folder.filename().string() + "." + std::string(unsaved_mark);
}

// The last places for a mark, when neither the session folder nor its parent takes a file, in
// the order a mark is written: the user's runtime folder ($XDG_RUNTIME_DIR), then the user's
// cache folder ($XDG_CACHE_HOME, else ~/.cache), each in a folder of the program's own, the mark
// named by the session folder's path. The temporary folder is no such place: each start of the
// agent may get one of its own, where the next start never looks.
std::vector<fs::path> user_marks_folders() {
  std::vector<fs::path> folders;
  // Null, empty and relative values are passed over. A relative path would depend on the working
  // directory, and the next start might look elsewhere.
  const auto absolute = [](const char* value) { return value && *value == '/'; };
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); absolute(runtime)) {
    folders.push_back(fs::path(runtime) / "corvella-gantry-unsaved");
  }
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); absolute(cache)) {
    folders.push_back(fs::path(cache) / "corvella-gantry-unsaved");
  } else if (const char* home = std::getenv("HOME"); absolute(home)) {
    folders.push_back(fs::path(home) / ".cache" / "corvella-gantry-unsaved");
  }
  return folders;
}

// Where the release before this one kept its last marks: looked in, never written.
fs::path earlier_marks_folder() {
  std::error_code ignored;
  return fs::temp_directory_path(ignored) / "corvella-gantry-unsaved";
}

// The mark at `name` in `marks`, a folder of this user's own made 0700 when missing (its parents
// too, 0700: a cache folder not there yet).
std::expected<fs::path, std::error_code> write_user_mark(const fs::path& marks,
                                                         const std::string& name) {
  if (std::error_code made = corvella_system::make_private_folders(marks)) {
    return std::unexpected(made);
  }
  struct stat held {};
  // `lstat` looks at the entry itself, so a link in this place is seen as a link and refused by
  // the next test, even when it leads to a folder.
  if (::lstat(marks.c_str(), &held) != 0)
    return std::unexpected(std::error_code(errno, std::generic_category()));
  if (!S_ISDIR(held.st_mode) || held.st_uid != ::geteuid())
    return std::unexpected(std::make_error_code(std::errc::permission_denied));
  const fs::path mark = marks / name;
  if (auto written = write_marker(mark); !written) return std::unexpected(written.error());
  return mark;
}

std::string runtime_name(const fs::path& folder) {
  std::error_code failed;
  fs::path absolute = fs::absolute(folder, failed);
  if (failed) absolute = folder;
  // A hash of the whole path, cut to 32 hex digits, gives a name of fixed length without
  // separators and tells apart sessions whose folders share a name. Links are not resolved, so the
  // same folder reached by another path gives another name.
  return gantry_memory::sha256_hex(absolute.lexically_normal().native()).substr(0, 32) + "." +
         std::string(unsaved_mark);
}

// The mark for turns unsaved since `since`, in the folder, beside it, or in the runtime folder:
// where it was written, or the failure of the last place tried.
std::expected<fs::path, std::error_code> write_unsaved_mark(const fs::path& folder,
                                                            std::uint64_t since) {
  const std::string stamp = std::to_string(since);
  // The time is written in plain decimal digits right after the prefix, the only form
  // `find_unsaved_marks` accepts.
  fs::path mark = folder / (std::string(unsaved_mark) + stamp);
  auto written = write_marker(mark);
  if (!written) {
    // Tried only when the session folder itself takes no file, for instance because it is gone or
    // read-only.
    mark = folder.parent_path() / (beside_name(folder) + stamp);
    written = write_marker(mark);
  }
  if (written) return mark;
  // The answer when there is no user folder to try at all; otherwise the loop replaces it with the
  // result of the latest attempt.
  std::expected<fs::path, std::error_code> kept =
      std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  for (const fs::path& marks : user_marks_folders()) {
    kept = write_user_mark(marks, runtime_name(folder) + stamp);
    if (kept) return kept;
  }
  return kept;
}

void tell_unmarked(const std::error_code& error) {
  trace::event(
      trace::Level::error, log_target,
      fmt::format("could not mark the turns the session could not save: {}", error.message()));
}

}  // namespace

void mark_unsaved_turns(ecs::Opt<ecs::Res<gantry_ecs::session_log::SessionLog>> log,
                        ecs::Res<SessionPaths> paths) {
  if (!log) return;
  const std::optional<std::uint64_t> since = log->unsaved_since();
  // No time means that no turn is waiting to be saved, so no mark is due.
  if (!since) return;
  if (auto written = write_unsaved_mark(paths->folder, *since); !written)
    tell_unmarked(written.error());
}

std::function<void(std::optional<std::uint64_t>)> unsaved_mark_keeper(fs::path folder) {
  // Shared, because a `std::function` can be copied: all copies then know the one mark that was
  // written last.
  auto written = std::make_shared<std::optional<fs::path>>();
  return [folder = std::move(folder), written](std::optional<std::uint64_t> since) {
    // The former mark goes first, whatever comes next: an empty `since` thereby withdraws it, and
    // a new time replaces it and adds no second one.
    if (*written) {
      std::error_code ignored;
      fs::remove(**written, ignored);
      written->reset();
    }
    if (!since) return;
    auto mark = write_unsaved_mark(folder, *since);
    if (!mark) {
      // The exit tries again, should it run.
      tell_unmarked(mark.error());
      return;
    }
    *written = std::move(*mark);
  };
}

UnsavedMarksFound find_unsaved_marks(const fs::path& folder) {
  std::vector<std::pair<std::uint64_t, fs::path>> found;
  auto look = [&](const fs::path& where, const std::string& prefix) {
    std::error_code error;
    // A place that is missing or cannot be read is passed over, and the search goes on with the
    // next.
    for (fs::directory_iterator it(where, error), end; !error && it != end; it.increment(error)) {
      const std::string name = it->path().filename().string();
      if (!name.starts_with(prefix)) continue;
      const std::string_view digits = std::string_view(name).substr(prefix.size());
      std::uint64_t ms = 0;
      const auto [at, failed] = std::from_chars(digits.data(), digits.data() + digits.size(), ms);
      // The whole rest of the name has to be a number that fits. "unsaved-" alone, "unsaved-12x"
      // and a number beyond 64 bits are all skipped.
      if (failed != std::errc() || at != digits.data() + digits.size()) continue;
      found.emplace_back(ms, it->path());
    }
  };
  look(folder, std::string(unsaved_mark));
  look(folder.parent_path(), beside_name(folder));
  for (const fs::path& marks : user_marks_folders())
    look(marks, runtime_name(folder));
  look(earlier_marks_folder(), runtime_name(folder));
  // Pairs sort by time first, so the oldest mark is told first whatever place it was found in.
  std::sort(found.begin(), found.end());
  UnsavedMarksFound marks;
  for (const auto& [ms, path] : found) {
    // Milliseconds are cut to whole seconds: 86400500 becomes 86400, one day after the epoch.
    // `tm_year` counts from 1900 and `tm_mon` from 0, so 70 and 0 are printed as 1970 and 01.
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    marks.texts.push_back(fmt::format(
        "the turns after {:04}-{:02}-{:02} {:02}:{:02}:{:02} UTC could not "
        "be saved",
        utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec));
    // `texts` and `paths` grow together, so the same index speaks of the same mark.
    marks.paths.push_back(path);
  }
  return marks;
}

// Finds the marks and removes them, so that each is told once. A mark that cannot be removed is
// still returned here and will be found again the next time.
std::vector<std::string> take_unsaved_marks(const fs::path& folder) {
  UnsavedMarksFound marks = find_unsaved_marks(folder);
  for (const fs::path& path : marks.paths) {
    std::error_code ignored;
    fs::remove(path, ignored);
  }
  return std::move(marks.texts);
}

}  // namespace gantry_harness::host::session
