// The launcher plugin: what a launched run reads at build time, the watcher thread on the
// launcher's `lock`, the command-line check of the cleanup step, and the refusal path.
#include "gantry/harness/host/launcher.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "gantry/ecs/session/session_log.h"
#include "gantry/harness/describe.h"
#include "gantry/harness/host/cli.h"
#include "gantry/harness/host/exit.h"
#include "gantry/harness/host/session/log.h"
#include "gantry/harness/host/session/markers.h"
#include "gantry/harness/host/session/paths.h"
#include "gantry/harness/secrets/secrets.h"
#include "gantry/processes/processes.h"
#include "launcher_detail.h"
#include "system/launcher_lock.h"
#include "trace/subscriber.h"

namespace gantry_harness::host::launcher {

namespace {

// Present once the first refusal has added `exit_refused`; a later refusal (after `Refused` went)
// finds the system in place.
struct RefusalScheduled {
  static constexpr std::string_view type_path = "gantry_harness::host::launcher::RefusalScheduled";
};

// Runs on the watcher thread and blocks until the lock is released. It touches no world, only the
// flag and the wake slot shared through `gone`.
void watch(const std::filesystem::path& lock_path, const LauncherGone& gone) {
  corvella_system::name_this_thread(watcher_thread_name);
  const auto released = corvella_system::wait_for_lock_release(lock_path);
  // A lock file that no longer exists counts as released, as the launcher is then taken to be
  // gone. With any other error nothing is known about the launcher, so the flag stays unset and
  // the run goes on unwatched.
  if (!released && released.error() != std::errc::no_such_file_or_directory) {
    trace::event(trace::Level::warn, log_target,
                 fmt::format("{}{}", watcher_failed_prefix, released.error().message()));
    return;
  }
  // Set before the wake: the other way round, a woken frame could still find the flag false and go
  // back to waiting.
  gone.gone->store(true);
  // While the slot is still empty only the flag is set and nothing is woken.
  if (auto wake = gone.wake_slot->get()) wake->wake();
}

std::optional<std::string> write_empty_file(const std::filesystem::path& file) {
  return detail::write_file(file, {});
}

void read_run_folder(ecs::World& world) {
  // A `LauncherRun` already in the world wins over the environment, and the process ledger is then
  // not started from here.
  if (world.get_resource<LauncherRun>() != nullptr) return;
  // A path, taken as its bytes: it need not be UTF-8.
  const char* run = std::getenv("GANTRY_RUN");
  if (run == nullptr || *run == '\0') return;
  processes::start_process_ledger(run);
  world.insert_resource(LauncherRun{run});
}

// Needs the `LauncherRun` that `read_run_folder` inserts, so it must be called after it; without
// one there is no launcher to watch.
void start_watching(ecs::App& app) {
  const auto* run = app.world().get_resource<LauncherRun>();
  if (run == nullptr) return;
  // The thread and the world each get a copy, and the copies share one flag and one wake slot
  // through their pointers.
  LauncherGone gone;
  // On failure neither the resource nor the two systems are added: the run starts all the same but
  // does not notice its launcher ending.
  if (auto failure = start_watcher(run->folder / lock_file, gone)) {
    trace::event(trace::Level::warn, log_target,
                 fmt::format("{}{}", watcher_failed_prefix, *failure));
    return;
  }
  app.insert_resource(gone);
  app.add_systems(ecs::PostStartup{},
                  ECS_SYSTEM(gantry_harness::host::launcher::wake_when_launcher_gone));
  app.add_systems(ecs::First{},
                  ECS_SYSTEM(gantry_harness::host::launcher::exit_when_launcher_gone));
}

// Only variables of the secret prefix (compared exactly) are kept.
void insert_secrets(ecs::World& world) {
  // Secrets that are already in the world are kept, and the environment is then not read.
  if (world.get_resource<secrets::Secrets>() != nullptr) return;
  secrets::Secrets all = secrets::secrets_from_environment();
  secrets::Secrets kept;
  for (auto& [name, value] : all.values) {
    if (name.starts_with(secrets::secret_prefix)) kept.values.emplace(name, std::move(value));
  }
  world.insert_resource(std::move(kept));
}

// What the front choice says against the session, asked at cleanup once the options passed.
std::optional<std::string> front_refusal(ecs::World& world) {
  // Reads the stored choice without making one, so `cli_of_world` must have run before it; without
  // a `Cli` there is nothing to refuse.
  const auto* cli = world.get_resource<cli::Cli>();
  if (cli == nullptr) return std::nullopt;
  if (const std::string* failure = cli->failure()) return *failure;
  const cli::Front* front = cli->chosen();
  if (front == nullptr || !front->sessionless) return std::nullopt;
  const auto* start = world.get_resource<session::AppStart>();
  // Only a resumed session clashes with a sessionless front; a missing `AppStart` counts as no
  // resume.
  if (start == nullptr || start->value != session::AppStart::Resumed) return std::nullopt;
  return fmt::format("the front `{}` keeps no session, so it cannot resume one", front->name);
}

void write_screen(ecs::World& world) {
  const auto* invoked = world.get_resource<cli::Invoked>();
  const auto* cli = world.get_resource<cli::Cli>();
  const auto* run = world.get_resource<LauncherRun>();
  // The file is written only for a terminal front in a run that has both a terminal and a
  // launcher. The pointers are used only for reading and nothing is inserted meanwhile.
  if (invoked == nullptr || !invoked->terminal || cli == nullptr || run == nullptr) return;
  const cli::Front* front = cli->chosen();
  if (front == nullptr || !front->terminal) return;
  // A failure costs only the restoring of the terminal, so it is logged and the run goes on.
  if (auto failure = write_empty_file(run->folder / screen_file)) {
    trace::event(
        trace::Level::warn, log_target,
        fmt::format("the launcher will not put the terminal back after the agent: {}", *failure));
  }
}

}  // namespace

std::string no_front_refusal(const cli::Invoked& invoked,
                             const std::vector<std::pair<ecs::Entity, cli::Front>>& fronts) {
  std::vector<std::string> commands;
  for (const auto& [entity, front] : fronts) {
    if (front.command) commands.push_back(fmt::format("`{}`", front.command->name));
  }
  std::string choices;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    // The last name is joined with "or" and the others with commas: three commands read "`a`, `b`
    // or `c`", two read "`a` or `b`".
    if (i > 0) choices += i + 1 == commands.size() ? " or " : ", ";
    choices += commands[i];
  }
  const std::string hint = commands.empty()
                               ? std::string("see --help")
                               : fmt::format("give one of its commands, {} (see --help)", choices);
  // Asked before the terminal, because a run with a prompt is unattended even when it has a
  // terminal.
  if (invoked.prompt) return fmt::format("this build has no front that runs -p: {}", hint);
  if (invoked.terminal) return std::string(no_terminal_front_text);
  return fmt::format(
      "standard input is not a terminal and no command was given, and no front of this build "
      "takes such a run: {}",
      hint);
}

// Does nothing when the run is already refused, only describes, has a launcher or has a front, so
// it may be called after the cleanup step has made its own checks.
void refuse_unfronted_run(ecs::World& world) {
  if (world.get_resource<Refused>() != nullptr) return;
  if (world.get_resource<describe::Describing>() != nullptr) return;
  // Under a launcher the run ends with its launcher.
  if (world.get_resource<LauncherRun>() != nullptr) return;
  const auto* invoked = world.get_resource<cli::Invoked>();
  // This call makes the front choice if nobody has yet. `Cli` is therefore looked up after it,
  // since it may be inserted here.
  if (invoked == nullptr || cli::cli_of_world(world)) return;
  const auto* cli = world.get_resource<cli::Cli>();
  if (cli != nullptr && cli->failure() != nullptr) return;  // refused by the cleanup step already
  const std::vector<std::pair<ecs::Entity, cli::Front>> fronts = cli::declared_fronts(world);
  // An app that declares no fronts at all is not refused; it runs as it is.
  if (fronts.empty()) return;
  refuse_run(world, no_front_refusal(*invoked, fronts));
}

// The first wake stays: a later call changes nothing and returns false.
bool WakeSlot::set(gantry_ecs::tasks::Wake wake) {
  std::lock_guard lock(mutex_);
  if (wake_) return false;
  wake_ = std::move(wake);
  return true;
}

// Hands out a copy, so the caller wakes the app without holding the mutex.
std::optional<gantry_ecs::tasks::Wake> WakeSlot::get() const {
  std::lock_guard lock(mutex_);
  return wake_;
}

std::optional<std::string> start_watcher(const std::filesystem::path& lock_path,
                                         LauncherGone gone) {
  try {
    // The thread is detached and may outlive the caller, so it owns its copies of the path and of
    // `gone`. Its inner handler is needed because an exception leaving a thread's function would
    // end the whole process.
    std::thread([lock_path, gone = std::move(gone)] {
      try {
        watch(lock_path, gone);
      } catch (const std::exception& error) {
        trace::event(trace::Level::warn, log_target,
                     fmt::format("{}{}", watcher_failed_prefix, error.what()));
      }
    }).detach();
  } catch (const std::system_error& error) {
    // The outer handler covers only a thread that could not be started; the caller logs the text
    // returned.
    return error.code().message();
  }
  return std::nullopt;
}

// Ends the reason with a full stop unless it already has an end mark: "no front" becomes
// "corvella_gantry: no front." and a line end. Emptiness is tested first because `back()` needs at
// least one character.
std::string refusal_text(std::string_view reason) {
  std::string text = "corvella_gantry: ";
  text += reason;
  if (reason.empty() || (reason.back() != '.' && reason.back() != '!' && reason.back() != '?')) {
    text += '.';
  }
  text += '\n';
  return text;
}

// The first refusal wins, and later reasons are dropped while `Refused` is present. The function
// only records and reports; the process ends through `exit_refused` in the last schedule.
void refuse_run(ecs::World& world, std::string reason) {
  if (world.get_resource<Refused>() != nullptr) return;
  std::optional<std::filesystem::path> run;
  // The folder is copied because the world is changed below, after which the pointer might no
  // longer hold.
  if (const auto* launcher = world.get_resource<LauncherRun>()) run = launcher->folder;

  session::move_text_log(world, run ? std::optional(*run / agent_log_file) : std::nullopt);
  world.insert_resource(session::Scratch{std::nullopt});
  world.remove_resource<session::Unmarked>();

  const std::string text = refusal_text(reason);
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);

  if (run) {
    if (auto failure = detail::write_file(*run / refusal_file, text)) {
      trace::event(trace::Level::error, log_target,
                   fmt::format("could not tell the launcher why the run is refused: {}", *failure));
    }
    // The error code overload does not throw, and a failed removal must not stop the refusal.
    std::error_code ignored;
    std::filesystem::remove(*run / screen_file, ignored);
  }

  // `reason` is moved away here, so the text for the terminal and the launcher has to be built
  // before.
  world.insert_resource(Refused{std::move(reason)});
  // Adding the system a second time would make it run twice in a frame; its run condition on
  // `Refused` lets the one already there serve later refusals.
  if (world.get_resource<RefusalScheduled>() != nullptr) return;
  world.insert_resource(RefusalScheduled{});
  auto& last = world.schedules().entry(ecs::Last{});
  last.configure_sets(ecs::set(ReadySystems{}));
  last.add_systems(ecs::SystemConfigs(ECS_SYSTEM(gantry_harness::host::launcher::exit_refused)
                                          .run_if(ecs::resource_exists<Refused>())
                                          .after(ReadySystems{})));
}

// The order matters: the run folder is read before the watcher that needs its path.
void LauncherPlugin::build(ecs::App& app) {
  ecs::World& world = app.world();
  cli::insert_invoked(world);
  read_run_folder(world);
  start_watching(app);
  insert_secrets(world);
  // Marked during the build already, so that `cleanup` sees a describing run however the app is
  // started. An empty variable counts as unset, as in `run_app`.
  if (const auto describe = detail::env_text("GANTRY_DESCRIBE"); describe && !describe->empty()) {
    world.insert_resource(describe::Describing{});
  }
  app.add_systems(ecs::Startup{}, ECS_SYSTEM(gantry_harness::host::launcher::launcher_notice));
  app.add_systems(ecs::Update{},
                  ECS_SYSTEM(gantry_harness::host::launcher::deliver_build_failure)
                      .run_if(ecs::resource_exists<gantry_ecs::session_log::SessionRestored>() &&
                              ecs::resource_exists<StartBuildFailure>()));
  // Readiness is signalled before the exit systems of the same frame run.
  app.configure_sets(ecs::Last{}, ecs::set(ReadySystems{}).before(exit::ExitSystems{}));
  app.add_systems(ecs::Last{},
                  ECS_SYSTEM(gantry_harness::host::launcher::signal_ready).in_set(ReadySystems{}));
}

void LauncherPlugin::cleanup(ecs::App& app) {
  ecs::World& world = app.world();
  if (world.get_resource<describe::Describing>() == nullptr) {
    // A copy, because `cli_of_world` may insert a resource while these values are still needed.
    cli::Invoked invoked;
    if (const auto* given = world.get_resource<cli::Invoked>()) invoked = *given;
    // Decides the front and fills `Cli`, which `front_refusal` reads below.
    const std::optional<std::string> front = cli::cli_of_world(world);
    std::optional<std::string> reason;
    // The checks run from the command line's own errors to the front choice, and the first reason
    // found is the one reported.
    if (const auto* refused = world.get_resource<cli::ArgumentsRefused>()) reason = refused->reason;
    if (!reason) reason = option_refusal(invoked.options, cli::declared_flags(world));
    if (!reason) reason = front_refusal(world);
    // Covers only an interactive run that no front takes. One with a prompt or without a terminal
    // is left to `refuse_unfronted_run`.
    if (!reason && !invoked.prompt && invoked.terminal && !front) {
      reason = std::string(no_terminal_front_text);
    }
    if (reason) refuse_run(world, std::move(*reason));
  }
  // A refused run gets no screen file, whether it was refused just now or earlier.
  if (world.get_resource<Refused>() != nullptr) return;
  write_screen(world);
}

}  // namespace gantry_harness::host::launcher
