// The programs an agent program's check runs, tied to the chat that waits for the check and to the
// process: a stop pressed while the chat waits ends them with their groups at once, and so does
// the process's exit, which also takes their folders.
//
//   auto stop = std::make_shared<cli::CheckStop>();
//   // on the check's thread:
//   cli::CheckStopScope scope(*stop);
//   auto version = cli::spawn_cli(program, {"--version"}, stopped_text);  // added to `stop`
//   // on the chat's side, when the user stops:
//   stop->end();
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

namespace corvella::agent::harness::transport::cli {

// After `end` each program the check still runs is ended with its group, and one it starts later
// is ended as soon as it is added.
class CheckStop {
 public:
  void end();
  bool ended() const;
  void add(pid_t group);
  // The program has ended and is reaped (its id may name another process from now on).
  void remove(pid_t group);

 private:
  mutable std::mutex lock_;
  bool ended_ = false;
  std::vector<pid_t> groups_;
};

// While it lives, the checks the calling thread makes run under `stop`.
class CheckStopScope {
 public:
  explicit CheckStopScope(CheckStop& stop);
  CheckStopScope(const CheckStopScope&) = delete;
  CheckStopScope& operator=(const CheckStopScope&) = delete;
  ~CheckStopScope();

 private:
  CheckStop* outer_;
};

// The stop of the checks the calling thread makes; none outside a `CheckStopScope`.
CheckStop* current_check_stop();

// A program a check runs, from its start until it is reaped: added to the calling thread's check
// stop and to the process's running checks with the folder it runs in (empty: none of its own).
class CheckProgram {
 public:
  CheckProgram(pid_t group, std::filesystem::path folder);
  CheckProgram(const CheckProgram&) = delete;
  CheckProgram& operator=(const CheckProgram&) = delete;
  ~CheckProgram();

 private:
  CheckStop* stop_;
  pid_t group_;
};

// Ends every check program still running with its group and removes its folder. Run when the
// process exits (registered with the first check program), so that a check the process is
// waiting for does not outlive it.
void end_check_programs();

// The detail of a check's failure once its stop has ended it.
inline constexpr std::string_view check_stopped_detail = "its check was stopped";

}  // namespace corvella::agent::harness::transport::cli
