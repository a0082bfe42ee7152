// The router's start-up under the `acp` front, and the two systems that tie its serve task to the
// run: `served_ended` ends the run when serving has ended, `shutdown` ends serving when the run
// ends and holds the run's end back until the serve task has finished.
//
// The router's run folder is `$GANTRY_RUN/acp` when a launcher named a run folder, else
// `<home>/run/<pid>/acp` with `<home>/run/<pid>/lock` locked for as long as the serve task lives.
// `run/<pid>` is made under a temporary name beside `run/`, locked there and only then renamed into
// place, so that a sweep of stale runs never finds it with its lock free; the file `placed` in it
// tells the sweep so (it needs no grace period for such a folder). Every folder is made 0700.
//
// Session processes are started from `gantry-agent` in the run folder: a hard link to the running
// program where this user owns it. Where that cannot be (the home on another file system,
// another user's program, one this user may not link), from the one copy of this build in `<home>/programs` (`gantry-agent-<build id>-<size>`,
// made once and reused by every later run of the same build, linked into the run folder when
// both share a file system); the router holds a shared lock on it while it lives, and removes the
// copies of other builds that no router holds. A build without a build id is copied into the run
// folder. Where no copy can be made (a home disk with no room for it), sessions start from the
// running program itself (`running_program_path`).
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "async/channel.h"
#include "async/task.h"
#include "ecs/ecs.h"
#include "gantry/acp/router/serve.h"
#include "gantry/harness/host/cli.h"
#include "gantry/harness/services/services.h"
#include "system/file_lock.h"

namespace gantry_acp::router {

inline constexpr std::string_view program_file_name = "gantry-agent";
inline constexpr std::string_view needs_text =
    "gantry acp needs gantry's home, session store and async runtime";
inline constexpr std::string_view run_folder_failure_prefix =
    "gantry acp could not make its run directory: ";
inline constexpr std::string_view program_failure_prefix =
    "gantry acp could not find its own program: ";
// "<prefix><folder>: <error>", or "<prefix><folder>: the disk is full (<error>)".
inline constexpr std::string_view program_copy_failure_prefix =
    "gantry acp could not copy its program to ";
// The marker of a run folder placed whole.
inline constexpr std::string_view placed_file_name = "placed";
// The running program, as the kernel keeps it while it runs (its file replaced or not).
inline constexpr std::string_view running_program_path = "/proc/self/exe";
// The folder of the home the program copies are kept in.
inline constexpr std::string_view program_copies_folder = "programs";

// The world's hold on the serve task.
struct Served {
  static constexpr std::string_view type_path = "gantry_acp::router::Served";
  std::optional<StopSignal> stop;
  async::Receiver<bool> ended;
  std::optional<async::Task<void>> task;
};

// The finish step under `acp`: run folder, program file, state, serve task, `Served` and the two
// systems; a failure refuses the run.
void start_router(ecs::App& app);

// Each frame, first: a value on `ended` ends the run (true: Quit, false: Failed with code 1).
void served_ended(ecs::ResMut<Served> served, ecs::Commands commands);
// Last in a frame that wrote the exit message: fires `stop` and waits for the serve task.
void shutdown(ecs::ResMut<Served> served, ecs::Res<gantry_harness::services::AsyncRuntime> runtime);

// ---- pieces, open for tests ----

// The arguments a session process is started with before "acp-session": every option of the
// router's own command line, in its order (`--model=<vendor/model>` first when one was given),
// so that each session runs as the command line says. The router itself holds no catalog: a
// session process refuses a model its catalog does not list (`session::unknown_model_refusal`).
std::vector<std::string> session_arguments(const gantry_harness::host::cli::Invoked& invoked);

struct RouterRun {
  std::filesystem::path folder;
  std::optional<corvella_system::FileLock> lock;
};

// The run folder for `gantry_run` (the value of GANTRY_RUN; empty counts as unset); the
// failure's text.
std::expected<RouterRun, std::string> make_run_folder(const std::filesystem::path& home,
                                                      std::string_view gantry_run, pid_t pid);

// Places `gantry-agent` in `folder`: a hard link to `own` where this user owns it, else a copy of
// the running program; its path, or the failure's text (which says so when the disk is full).
std::expected<std::filesystem::path, std::string> place_program(
    const std::filesystem::path& own, const std::filesystem::path& folder);

// Where session processes are started from, and the hold on the shared copy it may be.
struct PlacedProgram {
  std::filesystem::path path;
  std::optional<corvella_system::FileLock> hold;
};

// Places the program for sessions in `folder` as the start-up does: a hard link to `own` where
// this user owns it, else the shared copy of this build in `copies` (see above), else the running
// program; the failure's text where the running program cannot be found.
std::expected<PlacedProgram, std::string> place_program(const std::filesystem::path& own,
                                                        const std::filesystem::path& folder,
                                                        const std::filesystem::path& copies);

// The saved sessions in `home`/sessions: (id, folder) of each folder that is a session id and
// holds "saved" but no "deleting", in listing order.
std::vector<std::pair<std::string, std::filesystem::path>> saved_sessions(
    const std::filesystem::path& home);

}  // namespace gantry_acp::router
