// The stops of the checks and the process's running check programs.
#include "agent/harness/transport/cli/check_stop.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "system/process.h"

namespace corvella::agent::harness::transport::cli {

namespace {

// Keeps the process groups of running checks so that one stop, or the exit of the process, can
// kill them. A CheckStopScope makes a stop current on its thread; a CheckProgram built there
// enters its group in the process-wide list and in that stop, and its destructor takes it out of
// both.
thread_local CheckStop* current_stop = nullptr;

struct RunningCheck {
  pid_t group;
  std::filesystem::path folder;
};

struct RunningChecks {
  std::mutex lock;
  std::vector<RunningCheck> programs;
  bool exit_registered = false;
};

// Never destroyed: the exit handler reads it after other statics may have gone.
RunningChecks& running_checks() {
  static auto* checks = new RunningChecks;
  return *checks;
}

}  // namespace

void CheckStop::end() {
  const std::lock_guard hold(lock_);
  // Set under the same lock as `groups_`, so a group added concurrently is either killed by the
  // loop below or by `add` itself.
  ended_ = true;
  for (pid_t group : groups_)
    (void)corvella_system::kill_group(group);
}

bool CheckStop::ended() const {
  const std::lock_guard hold(lock_);
  return ended_;
}

void CheckStop::add(pid_t group) {
  const std::lock_guard hold(lock_);
  if (ended_) {
    (void)corvella_system::kill_group(group);
    return;
  }
  groups_.push_back(group);
}

void CheckStop::remove(pid_t group) {
  const std::lock_guard hold(lock_);
  std::erase(groups_, group);
}

CheckStopScope::CheckStopScope(CheckStop& stop) : outer_(std::exchange(current_stop, &stop)) {}

CheckStopScope::~CheckStopScope() {
  // Scopes nest: the inner one gives the thread back the stop it replaced.
  current_stop = outer_;
}

CheckStop* current_check_stop() {
  return current_stop;
}

// The stop is taken once here, so the destructor leaves the same stop even if another is current
// by then; that stop must outlive this object.
CheckProgram::CheckProgram(pid_t group, std::filesystem::path folder)
    : stop_(current_stop), group_(group) {
  RunningChecks& checks = running_checks();
  {
    const std::lock_guard hold(checks.lock);
    checks.programs.push_back({group, std::move(folder)});
    if (!checks.exit_registered) {
      checks.exit_registered = true;
      std::atexit(end_check_programs);
    }
  }
  if (stop_) stop_->add(group_);
}

CheckProgram::~CheckProgram() {
  if (stop_) stop_->remove(group_);
  RunningChecks& checks = running_checks();
  const std::lock_guard hold(checks.lock);
  std::erase_if(checks.programs,
                [this](const RunningCheck& check) { return check.group == group_; });
}

void end_check_programs() {
  RunningChecks& checks = running_checks();
  std::vector<RunningCheck> programs;
  {
    const std::lock_guard hold(checks.lock);
    // Taken out under the lock, so killing and deleting run without it and a second call finds
    // nothing left.
    programs = std::move(checks.programs);
    checks.programs.clear();
  }
  for (const RunningCheck& check : programs) {
    (void)corvella_system::kill_group(check.group);
    if (check.folder.empty()) continue;
    std::error_code ignored;
    std::filesystem::remove_all(check.folder, ignored);
  }
}

}  // namespace corvella::agent::harness::transport::cli
