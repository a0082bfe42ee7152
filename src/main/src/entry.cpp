#include "corvella/main/entry.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "corvella/plugin/plugin.h"
#include "gantry/acp/plugin.h"
#include "gantry/acp/router/start.h"
#include "gantry/basics/activity/activity.h"
#include "gantry/basics/compaction/plugin.h"
#include "gantry/basics/models/models.h"
#include "gantry/basics/telemetry/usage.h"
#include "gantry/harness/describe.h"
#include "gantry/harness/host/cli.h"
#include "gantry/harness/host/session/log.h"
#include "gantry/harness/host/signals.h"
#include "gantry/harness/load.h"
#include "gantry/harness/plugins.h"
#include "gantry/harness/runner/runner.h"
#include "gantry/harness/settings/settings.h"
#include "gantry/http_client/tls_client.h"
#include "gantry/processes/processes.h"

namespace corvella_gantry::entry {

namespace {

// The size from which the allocator maps a block on its own (see `run`).
constexpr std::size_t large_block_bytes = std::size_t{1} << 20;

template <class P>
void load_plugin(ecs::App& app, std::string package, std::string origin) {
  gantry_harness::load::load(app, P{}, std::move(package), std::move(origin));
}

const LoadedPlugin loaded[] = {
    {&load_plugin<corvella_gantry::plugin::CorvellaPlugin>, "corvella-gantry",
     "path crates/gantry"},
    {&load_plugin<gantry_basics::models::ModelsPlugin>, "gantry-basics", "version 0.46.0"},
    {&load_plugin<gantry_basics::compaction::CompactionPlugin>, "gantry-basics", "version 0.46.0"},
    {&load_plugin<gantry_basics::telemetry::usage::UsagePlugin>, "gantry-basics", "version 0.46.0"},
    {&load_plugin<gantry_basics::activity::ActivityPlugin>, "gantry-basics", "version 0.46.0"},
    {&load_plugin<gantry_acp::AcpPlugin>, "gantry-acp", "version 0.46.0"},
};

// The last row of `loaded`.
const std::span<const LoadedPlugin> router_loaded(std::end(loaded) - 1, std::end(loaded));

bool young(const struct stat& folder, std::chrono::system_clock::time_point now) {
  const auto changed = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(folder.st_mtim.tv_sec) +
          std::chrono::nanoseconds(folder.st_mtim.tv_nsec)));
  // A folder from the future counts as young too.
  return now - changed < young_run;
}

// Whether nobody holds the run's `lock`: an exclusive lock on it could be taken (and is let go
// at once by closing the file).
bool lock_is_free(const std::filesystem::path& lock) {
  struct stat file {};
  if (::lstat(lock.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return false;
  const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return taken;
}

// Whether the run folder was placed whole (made and locked elsewhere, then renamed into place):
// it holds the marker file.
bool placed_whole(const std::filesystem::path& folder) {
  struct stat marker {};
  const std::filesystem::path path = folder / gantry_acp::router::placed_file_name;
  return ::lstat(path.c_str(), &marker) == 0 && S_ISREG(marker.st_mode);
}

// Ends the process groups of every ledger under `run` (`groups`, or a `groups.tmp` a rewrite
// left), the shallower ledgers first (a process recorded by its router ends before the ledger of
// its own children is read). False, and nothing ended, when someone may still be at work there
// (a lock under `run` that cannot be taken) or the tree cannot be read whole; false too when a
// ledger could not be read or its groups could not all be ended, after ending the others.
bool end_groups_under(const std::filesystem::path& run) {
  namespace fs = std::filesystem;
  std::set<std::pair<std::size_t, fs::path>> ledgers;
  std::error_code error;
  // The iterator never follows a link to a folder.
  fs::recursive_directory_iterator entries(run, fs::directory_options::none, error);
  if (error) return false;
  for (auto entry = entries; entry != fs::recursive_directory_iterator(); entry.increment(error)) {
    if (error) return false;
    const fs::path path = entry->path();
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) continue;
    const fs::path name = path.filename();
    if (name == "lock" && S_ISREG(status.st_mode) && !lock_is_free(path)) return false;
    // Whatever stands under a ledger's name is one: one that is no file cannot be read, and
    // keeps the run.
    if (name == gantry_harness::processes::ledger_file_name || name == "groups.tmp") {
      const fs::path folder = path.parent_path();
      ledgers.emplace(static_cast<std::size_t>(std::distance(folder.begin(), folder.end())),
                      folder);
    }
  }
  bool ended = true;
  for (const auto& [depth, folder] : ledgers) {
    if (!gantry_harness::processes::kill_recorded_groups(folder)) ended = false;
  }
  return ended;
}

// What a front that died while it made its run folder left beside run/: `run-<pid>.starting`
// folders whose lock is free. Such a folder is made before its lock is taken, so a young one is
// left alone; no process is ever started from it.
void remove_abandoned_starts(const std::filesystem::path& home,
                             std::chrono::system_clock::time_point now) {
  std::error_code error;
  std::filesystem::directory_iterator entries(home, error);
  if (error) return;
  for (auto entry = entries; entry != std::filesystem::directory_iterator();
       entry.increment(error)) {
    if (error) return;
    const std::filesystem::path folder = entry->path();
    const std::string name = folder.filename().string();
    if (!name.starts_with("run-") || !name.ends_with(".starting")) continue;
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;
    if (young(status, now) || !lock_is_free(folder / "lock")) continue;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
}

}  // namespace

bool wants_cleanup(std::span<const std::string> arguments) {
  const auto parsed = gantry_harness::host::cli::parse_arguments(arguments);
  return parsed && !parsed->prompt && parsed->command == "acp";
}

void remove_stale_runs(const std::filesystem::path& home,
                       std::chrono::system_clock::time_point now) {
  std::error_code error;
  std::filesystem::directory_iterator entries(home / "run", error);
  if (!error) {
    for (auto entry = entries; entry != std::filesystem::directory_iterator();
         entry.increment(error)) {
      if (error) break;
      const std::filesystem::path folder = entry->path();
      // A link is never followed: only a real folder is a run.
      struct stat status {};
      if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;
      // A folder placed whole had its lock held from the moment it could be seen; any other may
      // belong to a front that is starting and does not hold its lock yet.
      if (!placed_whole(folder) && young(status, now)) continue;
      if (!lock_is_free(folder / "lock")) continue;
      // What the run left running goes first; a run whose groups could not all be ended keeps
      // its folder and its ledgers for a later start to try again.
      if (!end_groups_under(folder)) continue;
      // remove_all removes links themselves, never what they point to.
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    }
  }
  remove_abandoned_starts(home, now);
}

ecs::TaskPoolOptions task_pool_options() {
  ecs::TaskPoolOptions options;
  options.io = ecs::TaskPoolThreadShare{2, 4, 0.25};
  options.async_compute = ecs::TaskPoolThreadShare{2, 4, 0.25};
  return options;
}

std::span<const LoadedPlugin> loaded_plugins() {
  return loaded;
}

std::span<const LoadedPlugin> router_plugins() {
  return router_loaded;
}

bool assembles_router(std::span<const std::string> arguments, bool help, bool describing) {
  return !help && !describing && wants_cleanup(arguments);
}

void assemble(ecs::App& app, bool router) {
  app.set_error_handler(&ecs::warn);
  ecs::TaskPoolPlugin pools;
  pools.options = task_pool_options();
  // No schedule runner: the harness's frame loop drives the frames.
  app.add_plugins(std::move(pools), ecs::FrameCountPlugin{}, ecs::TimePlugin{});
  gantry_harness::host::session::set_up_logging(app);
  app.add_plugins(gantry_harness::host::signals::ExitOnSignalPlugin{},
                  gantry_harness::runner::RunnerPlugin{});
  // The router serves the editor and starts session processes; the agent world lives in those.
  if (router) {
    app.add_plugins(gantry_harness::RouterHarnessPlugins{});
  } else {
    app.add_plugins(gantry_harness::GantryHarnessPlugins{});
  }
  for (const LoadedPlugin& plugin : router ? router_plugins() : loaded_plugins()) {
    plugin.load(app, std::string(plugin.package), std::string(plugin.origin));
  }
}

void run(int argc, char** argv) {
  // Blocks of a MiB and more (the texts of a long reply, the lines that log it) are mapped on
  // their own: freed, they go back to the system at once, and they grow without a second copy.
  // The allocator's own threshold would rise past such a block once one is freed, and keep the
  // next ones in its heaps for the rest of the session.
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(large_block_bytes));
  // Set by hand, the threshold no longer moves the trim threshold either, which would stay at
  // 128 KiB: every turn of a long session would hand back the top of a heap its request had
  // grown (the history's records, the body being written) and take the pages again, zeroed, on
  // the next turn. A heap keeps up to one large block's worth free at its top instead.
  ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(large_block_bytes));
  // One heap for every thread. A process's threads mostly take turns (the frames of the world,
  // the HTTP thread reading a reply, a pool thread writing a request), and a heap of each
  // thread's own keeps its own free pages, up to the threshold above at its top, besides the
  // share of a conversation's values its thread made: a 1,000-turn session grew by about 2 KiB
  // an exchange more with a heap per thread. Set here, before any thread starts.
  ::mallopt(M_ARENA_MAX, 1);
  gantry_harness::processes::ignore_sigpipe();
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  // A run that only prints the help starts nothing: no cleanup, no session folder, no log.
  const bool help = gantry_harness::host::cli::asks_for_help(arguments);
  const char* describing = std::getenv("GANTRY_DESCRIBE");
  const bool router = assembles_router(arguments, help, describing && *describing);
  if (!help && wants_cleanup(arguments)) {
    remove_stale_runs(gantry_harness::settings::resolve_gantry_home());
  } else if (!help) {
    // The HTTP library is loaded when first called, so that the router (the `acp` run above),
    // which makes no request, never maps it. Any other run may make requests: it loads the
    // library while it starts, off the road of its first request.
    gantry_http_client::load_http_library_in_background();
  }
  const std::string program = argc > 0 && argv[0] && *argv[0]
                                  ? std::filesystem::path(argv[0]).filename().string()
                                  : std::string("corvella_gantry");
  int status = 0;
  {
    ecs::App app;
    if (help) app.world().insert_resource(gantry_harness::describe::Describing{});
    assemble(app, router);
    status = gantry_harness::host::cli::run_app(app, stderr, stdout, program);
  }
  // The task pools are process-wide and join their threads when static objects are destroyed; a
  // task that ignores its stop token must not hold the process after the application has ended,
  // so the process ends here, its output flushed, without running those destructors.
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace corvella_gantry::entry
