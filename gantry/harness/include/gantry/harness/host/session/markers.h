// The session's marker state in the world and the systems of the last schedule that write the
// markers and discard a session that was never saved.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ecs/ecs.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/agent/conversation.h"
#include "gantry/ecs/session/session_log.h"
#include "gantry/harness/host/cli.h"
#include "gantry/harness/host/exit.h"
#include "gantry/harness/host/launcher.h"
#include "gantry/harness/host/session/paths.h"

namespace gantry_harness::host::session {

// How this run's session started; fixed at the session plugin's build.
struct AppStart {
  static constexpr std::string_view type_path = "gantry_harness::host::session::AppStart";
  enum Value : std::uint8_t { New = 0, Resumed = 1, Reloaded = 2, Restarted = 3 };
  Value value = New;
  bool operator==(const AppStart&) const = default;
};
std::string_view start_text(AppStart::Value value);  // "new", "resumed", "reloaded", "restarted"

// The session folder had no `started` marker when the run began.
struct Unmarked {
  static constexpr std::string_view type_path = "gantry_harness::host::session::Unmarked";
};
// The session has not been saved yet.
struct Unsaved {
  static constexpr std::string_view type_path = "gantry_harness::host::session::Unsaved";
};

// AppStart for a folder: `New` without `started`; otherwise from `GANTRY_START` ("reloaded",
// "restarted"), else `Resumed`.
AppStart::Value start_of_folder(bool started, const char* gantry_start);

// The set of the last schedule that holds `discard_unsaved`; the markers are written before it.
struct DiscardSet {
  static constexpr std::string_view type_path = "gantry_harness::host::session::DiscardSet";
};
inline std::string_view label_name(DiscardSet) {
  return "DiscardSet";
}

using AgentConversations =
    ecs::Query<const gantry_ecs::agent::Conversation&, ecs::With<gantry_ecs::agent::Agent>>;

// Systems of the last schedule (registered by the session plugin). `mark_started` runs while
// `Unmarked` exists, `mark_saved` while `Unsaved` exists (after the log writers),
// `discard_unsaved` in a frame whose exit messages it has not read yet.
void mark_started(ecs::World& world);
void mark_saved(ecs::Opt<ecs::Res<gantry_ecs::session_log::SessionLog>> log,
                AgentConversations agents, ecs::Res<SessionPaths> paths, ecs::Commands commands);
void discard_unsaved(ecs::MessageReader<ecs::AppExit> exits, ecs::Opt<ecs::Res<cli::Cli>> cli,
                     ecs::Opt<ecs::Res<AppStart>> start,
                     ecs::Opt<ecs::Res<exit::ExitReason>> reason,
                     ecs::Opt<ecs::Res<launcher::LauncherRun>> run,
                     ecs::Opt<ecs::Res<Scratch>> scratch, ecs::Res<SessionPaths> paths);

// Keeps a session that holds no saved work yet, so that its next opening finds it: the editor's
// user spoke in it, but no model could answer (none listed, or the one chosen not reachable).
// Writes `saved` and takes `Unsaved` away, as `mark_saved` does once work is saved; nothing for a
// session saved already.
void keep_session(ecs::World& world);

// What a log that stopped being written held at the exit is lost; the run leaves a mark of it
// for the next one to tell: "unsaved-<ms>" in the session folder, or, when that folder takes no
// file, "<session folder's name>.unsaved-<ms>" beside it, or, when neither does,
// "<a digest of the folder's path>.unsaved-<ms>" in "corvella-gantry-unsaved" (0700) of the user's
// runtime folder ($XDG_RUNTIME_DIR), else of the user's cache folder ($XDG_CACHE_HOME, else
// ~/.cache), <ms> being when the failure was told. Never in the temporary folder, which may be the
// start's own; `take_unsaved_marks` still looks there for the marks of the release before.
// System of the last schedule in the exit frame, after the logs' last write.
void mark_unsaved_turns(ecs::Opt<ecs::Res<gantry_ecs::session_log::SessionLog>> log,
                        ecs::Res<SessionPaths> paths);

// What the session's log writer calls when it first tells a failure and when it saves again
// (`gantry_memory::SessionLog::on_told`): writes the mark of `mark_unsaved_turns` at once (in
// any of its places), so that a run killed before its exit leaves it too, and removes it
// once the turns are saved after all.
std::function<void(std::optional<std::uint64_t> told_at_ms)> unsaved_mark_keeper(
    std::filesystem::path folder);

// The marks of turns an earlier run could not save, oldest first: the text of each ("the turns
// after {time} could not be saved", the time in UTC) and its file, left in place.
struct UnsavedMarksFound {
  std::vector<std::string> texts;
  std::vector<std::filesystem::path> paths;
};
UnsavedMarksFound find_unsaved_marks(const std::filesystem::path& folder);

// `find_unsaved_marks`, the marks removed.
std::vector<std::string> take_unsaved_marks(const std::filesystem::path& folder);

}  // namespace gantry_harness::host::session
