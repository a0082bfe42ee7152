// Cooperation with a launcher: a parent process that prepares a run folder, names it in
// `GANTRY_RUN`, holds an exclusive lock on the folder's `lock` for as long as it lives, and reads
// back what the agent leaves there (`groups`, `ready`, `screen`, `refusal`, `agent.log`) and the
// exit status.
//
// `LauncherPlugin` reads the arguments (`Invoked`), the run folder (`LauncherRun`), the secrets
// (`Secrets`) and the describe marker at build time, starts the watcher thread
// "gantry-launcher-watch" that blocks on `lock` and raises the gone flag of `LauncherGone` when
// the launcher is gone, and schedules the launcher systems. Its cleanup step checks the options
// and the front and refuses what cannot run.
//
// The entry's last step (`cli::run_app`) refuses a run that no front takes when the build
// declares fronts and no launcher runs it (`refuse_unfronted_run`): it would only idle, even after
// its input ended, with nothing to end it (a launched run ends with its launcher).
//
// `refuse_run` is the one refusal path: "corvella_gantry: <reason>." on standard error and in `refusal`,
// the text log moved to the run folder, and `exit_refused` ends the run with status 2 in its
// first frame.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ecs/ecs.h"
#include "gantry/ecs/tasks.h"
#include "gantry/harness/host/cli.h"

namespace gantry_harness::host::launcher {

inline constexpr std::string_view log_target = "gantry_harness::host::launcher";
inline constexpr std::string_view watcher_thread_name = "gantry-launcher-watch";
inline constexpr int refused_code = 2;

// Files of the run folder.
inline constexpr std::string_view lock_file = "lock";
inline constexpr std::string_view groups_file = "groups";
inline constexpr std::string_view ready_file = "ready";
inline constexpr std::string_view screen_file = "screen";
inline constexpr std::string_view refusal_file = "refusal";
inline constexpr std::string_view agent_log_file = "agent.log";

inline constexpr std::string_view watcher_failed_prefix =
    "the agent will not exit with its launcher: ";
inline constexpr std::string_view no_terminal_front_text =
    "this build has no front for an interactive terminal: enable an interactive front plugin, or "
    "run with -p or with stdin piped in";

// The run folder, exactly as `GANTRY_RUN` gave it.
struct LauncherRun {
  static constexpr std::string_view type_path = "gantry_harness::host::launcher::LauncherRun";
  std::filesystem::path folder;
  bool operator==(const LauncherRun&) const = default;
};

// A slot set at most once with the frame loop's waker; the watcher thread reads it once.
class WakeSlot {
 public:
  // False when the slot was set already (the first value stays).
  bool set(gantry_ecs::tasks::Wake wake);
  std::optional<gantry_ecs::tasks::Wake> get() const;

 private:
  mutable std::mutex mutex_;
  std::optional<gantry_ecs::tasks::Wake> wake_;
};

// Shared with the watcher thread; copies share both members.
struct LauncherGone {
  static constexpr std::string_view type_path = "gantry_harness::host::launcher::LauncherGone";
  std::shared_ptr<std::atomic<bool>> gone = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<WakeSlot> wake_slot = std::make_shared<WakeSlot>();

  bool is_gone() const { return gone->load(); }
};

// The launcher's account of the failed build of this start (`GANTRY_BUILD_FAILURE`, untrimmed).
struct StartBuildFailure {
  static constexpr std::string_view type_path = "gantry_harness::host::launcher::StartBuildFailure";
  std::string text;

  explicit StartBuildFailure(std::string value) : text(std::move(value)) {}
  StartBuildFailure(const StartBuildFailure&) = delete;
  StartBuildFailure& operator=(const StartBuildFailure&) = delete;
  StartBuildFailure(StartBuildFailure&&) = default;
  StartBuildFailure& operator=(StartBuildFailure&&) = default;
};

// The set of the last schedule holding `signal_ready`; before the exit's systems, and before
// `exit_refused`.
struct ReadySystems {
  static constexpr std::string_view type_path = "gantry_harness::host::launcher::ReadySystems";
};
inline std::string_view label_name(ReadySystems) {
  return "ReadySystems";
}

// Marker: the run has been refused; `exit_refused` removes it.
struct Refused {
  static constexpr std::string_view type_path = "gantry_harness::host::launcher::Refused";
  std::string reason;  // as `refuse_run` was given it
};

class LauncherPlugin : public ecs::Plugin {
 public:
  void build(ecs::App& app) override;
  void cleanup(ecs::App& app) override;
  std::string name() const override { return "gantry_harness::host::launcher::LauncherPlugin"; }
};

// Refuses the run (the first refusal wins): moves the text log, drops the session's scratch
// folder and start marker, prints the refusal text, writes `refusal` (and removes `screen`) in the
// run folder, inserts `Refused` and adds `exit_refused`. Never fails.
void refuse_run(ecs::World& world, std::string reason);

// Before the first frame of a run the entry starts (after the plugins' cleanup): refuses the run
// when no front takes it (`no_front_refusal`), the build declares fronts, and no launcher runs
// it; nothing when `Invoked` is missing, the run is refused or describing already. Hosts that
// drive their world themselves never call it.
void refuse_unfronted_run(ecs::World& world);

// Why a run that no front takes is refused, for a build that declares `fronts`: a prompt (-p)
// no front runs unattended, an interactive terminal (`no_terminal_front_text`), or standard
// input that is no terminal without a command; the build's commands as the way out.
std::string no_front_refusal(const cli::Invoked& invoked,
                             const std::vector<std::pair<ecs::Entity, cli::Front>>& fronts);

// "corvella_gantry: " + reason + a full stop unless the reason ends in ".", "!" or "?" + newline.
std::string refusal_text(std::string_view reason);

// The refusal reason for the first given option that no declared flag takes as given, in the
// order given; none when every option is declared and valued as its flag wants.
std::optional<std::string> option_refusal(const std::vector<cli::InvokedOption>& options,
                                          const std::vector<cli::Flag>& flags);

// The message told to the main agent about a failed build of this start.
std::string build_failure_message(std::string_view failure, const std::filesystem::path& build_log);

// Starts the detached watcher thread on `lock_path`: it blocks for an exclusive lock on the file
// (a missing file counts as gone at once), then raises `gone.gone` and wakes what the slot holds.
// The error text when the thread cannot be started.
std::optional<std::string> start_watcher(const std::filesystem::path& lock_path, LauncherGone gone);

}  // namespace gantry_harness::host::launcher
