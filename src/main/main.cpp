// The agent process's entry: clears what dead runs left behind, sets up the log, assembles the
// application from the framework's plugins and the harness plugin group, and hands it to
// `run_app`, whose value is the process's exit status.
#include <filesystem>
#include <system_error>

#include "ecs/ecs.h"
#include "gantry/harness/host/cli.h"
#include "gantry/harness/host/session/log.h"
#include "gantry/harness/host/signals.h"
#include "gantry/harness/plugins.h"
#include "gantry/harness/processes/processes.h"
#include "gantry/harness/runner/runner.h"
#include "gantry/harness/settings/settings.h"
#include "system/file_lock.h"
#include "trace/subscriber.h"

namespace {

// A run folder whose `lock` nobody holds belongs to a run that is gone: whatever it left running
// is ended and the folder removed, while this process holds the lock so that no launcher reuses
// it meanwhile.
void remove_stale_runs(const std::filesystem::path& home) {
  std::error_code error;
  const std::filesystem::path runs = home / "run";
  std::filesystem::directory_iterator entries(runs, error);
  if (error) return;
  for (const std::filesystem::directory_entry& entry : entries) {
    if (!entry.is_directory(error) || error) continue;
    auto lock =
        corvella_system::lock_file(entry.path() / "lock", corvella_system::LockMode::exclusive,
                                   corvella_system::LockWait::try_once);
    if (!lock) continue;
    if (auto killed = gantry_harness::processes::kill_recorded_groups(entry.path()); !killed) {
      trace::event(trace::Level::warn, "corvella_gantry",
                   "could not end the processes of a stale run in " + entry.path().string() + ": " +
                       killed.error().message());
    }
    std::filesystem::remove_all(entry.path(), error);
    if (error) {
      trace::event(trace::Level::warn, "corvella_gantry",
                   "could not remove the stale run folder " + entry.path().string() + ": " +
                       error.message());
    }
  }
}

}  // namespace

int main() {
  gantry_harness::processes::ignore_sigpipe();

  ecs::App app;
  app.add_plugins(ecs::TaskPoolPlugin{}, ecs::TimePlugin{}, ecs::FrameCountPlugin{});
  gantry_harness::host::session::set_up_logging(app);
  // After the log is set up, so that a stale run that cannot be cleared is reported, and before
  // the harness plugins are built.
  remove_stale_runs(gantry_harness::settings::resolve_gantry_home());
  app.add_plugins(gantry_harness::host::signals::ExitOnSignalPlugin{},
                  gantry_harness::runner::RunnerPlugin{}, gantry_harness::GantryHarnessPlugins{});
  return gantry_harness::host::cli::run_app(app);
}
