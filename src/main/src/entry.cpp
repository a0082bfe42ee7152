#include "corvella/main/entry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "corvella/plugin/plugin.h"
#include "gantry/acp/plugin.h"
#include "gantry/basics/activity/activity.h"
#include "gantry/basics/compaction/plugin.h"
#include "gantry/basics/models/models.h"
#include "gantry/basics/telemetry/usage.h"
#include "gantry/harness/host/cli.h"
#include "gantry/harness/host/session/log.h"
#include "gantry/harness/host/signals.h"
#include "gantry/harness/load.h"
#include "gantry/harness/plugins.h"
#include "gantry/harness/processes/processes.h"
#include "gantry/harness/runner/runner.h"
#include "gantry/harness/settings/settings.h"

namespace corvella_gantry::entry {

namespace {

template <class P>
void load_plugin(ecs::App& app, std::string package, std::string origin) {
  gantry_harness::load::load(app, P{}, std::move(package), std::move(origin));
}

const LoadedPlugin loaded[] = {
    {&load_plugin<corvella_gantry::plugin::CorvellaPlugin>, "corvella-gantry", "path crates/gantry"},
    {&load_plugin<gantry_basics::models::ModelsPlugin>, "gantry-basics", "version 0.46.0"},
    {&load_plugin<gantry_basics::compaction::CompactionPlugin>, "gantry-basics", "version 0.46.0"},
    {&load_plugin<gantry_basics::telemetry::usage::UsagePlugin>, "gantry-basics", "version 0.46.0"},
    {&load_plugin<gantry_basics::activity::ActivityPlugin>, "gantry-basics", "version 0.46.0"},
    {&load_plugin<gantry_acp::AcpPlugin>, "gantry-acp", "version 0.46.0"},
};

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

}  // namespace

bool wants_cleanup(std::span<const std::string> arguments) {
  return !arguments.empty() && arguments.front() == "acp";
}

void remove_stale_runs(const std::filesystem::path& home,
                       std::chrono::system_clock::time_point now) {
  std::error_code error;
  std::filesystem::directory_iterator entries(home / "run", error);
  if (error) return;
  for (auto entry = entries; entry != std::filesystem::directory_iterator();
       entry.increment(error)) {
    if (error) return;
    const std::filesystem::path folder = entry->path();
    // A link is never followed: only a real folder is a run.
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;
    if (young(status, now)) continue;
    if (!lock_is_free(folder / "lock")) continue;
    (void)gantry_harness::processes::kill_recorded_groups(folder);
    // remove_all removes links themselves, never what they point to.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
}

ecs::TaskPoolOptions task_pool_options() {
  ecs::TaskPoolOptions options;
  options.io = ecs::TaskPoolThreadShare{2, 4, 0.25};
  options.async_compute = ecs::TaskPoolThreadShare{2, 4, 0.25};
  return options;
}

std::span<const LoadedPlugin> loaded_plugins() { return loaded; }

void assemble(ecs::App& app) {
  app.set_error_handler(&ecs::warn);
  ecs::TaskPoolPlugin pools;
  pools.options = task_pool_options();
  // No schedule runner: the harness's frame loop drives the frames.
  app.add_plugins(std::move(pools), ecs::FrameCountPlugin{}, ecs::TimePlugin{});
  gantry_harness::host::session::set_up_logging(app);
  app.add_plugins(gantry_harness::host::signals::ExitOnSignalPlugin{},
                  gantry_harness::runner::RunnerPlugin{});
  app.add_plugins(gantry_harness::GantryHarnessPlugins{});
  for (const LoadedPlugin& plugin : loaded_plugins()) {
    plugin.load(app, std::string(plugin.package), std::string(plugin.origin));
  }
}

void run(int argc, char** argv) {
  gantry_harness::processes::ignore_sigpipe();
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (wants_cleanup(arguments)) remove_stale_runs(gantry_harness::settings::resolve_gantry_home());
  int status = 0;
  {
    ecs::App app;
    assemble(app);
    status = gantry_harness::host::cli::run_app(app);
  }
  // The task pools are process-wide and join their threads when static objects are destroyed; a
  // task that ignores its stop token must not hold the process after the application has ended,
  // so the process ends here, its output flushed, without running those destructors.
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace corvella_gantry::entry
