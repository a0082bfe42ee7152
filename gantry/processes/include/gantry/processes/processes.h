// Child processes of the agent and the process ledger.
//
// Every child is started through `spawn_ledgered_process`: its environment is the agent's own
// less the variables that describe the agent's run, plus what `ProcessSetup` sets, plus
// `GANTRY_PROCESS_LEDGER` (when the run has a ledger) and `GIT_TERMINAL_PROMPT=0`. Its output
// arrives on a channel, one line (or a long line's piece) at a time, read by threads named
// "gantry-process-output"; its input is written by a thread named "gantry-process-input". Each
// child leads a process group of its own, and releasing its handle ends that group.
//
// The ledger is one process-wide record, under one lock, of the children started and not yet
// released. In a run with a run folder it is mirrored in the folder's `groups` file (one decimal
// id per line, ascending, rewritten whole through `groups.tmp`), so that whoever cleans up a dead
// run can end what it left running: `kill_recorded_groups`.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "ecs/task.h"

namespace gantry_harness::processes {

inline constexpr std::string_view ledger_variable = "GANTRY_PROCESS_LEDGER";
inline constexpr std::string_view ledger_file_name = "groups";
inline constexpr std::string_view output_thread_name = "gantry-process-output";
inline constexpr std::string_view input_thread_name = "gantry-process-input";
// The longest piece of output without a line feed.
inline constexpr std::size_t longest_piece = 65536;

// How every child's start differs from the agent's own.
struct ProcessSetup {
  std::vector<std::string> wrapper;  // when not empty: the program that starts every child
  std::vector<std::pair<std::string, std::string>> env_set;
  std::vector<std::string> env_remove;
  std::optional<std::filesystem::path> work_dir;
  bool operator==(const ProcessSetup&) const = default;
};

// Resource: the shared, read-only child-process setup and the secret variables' names.
struct Processes {
  static constexpr std::string_view type_path = "gantry_harness::processes::Processes";
  std::shared_ptr<const ProcessSetup> setup;
  std::shared_ptr<const std::vector<std::string>> secret_names;
};

struct SpawnOptions {
  std::optional<std::string> input;  // bytes for the child's standard input; none: null device
  bool merge_output = false;         // standard error into the standard output pipe
  // Called from the reader threads after each piece they send and when they end (the frame
  // loop's wake, so that the world takes the output in).
  std::function<void()> wake;
};

struct ProcessOutput {
  enum class Stream : std::uint8_t { Stdout, Stderr };
  Stream stream = Stream::Stdout;
  std::string text;
  bool operator==(const ProcessOutput&) const = default;
};

// A started child. Releasing it (destruction) ends the child's process group (what the child
// left running there included; not after `wait` reaped the child, when the id may have been
// reused), takes its id out of the ledger and waits for the child.
class RunningProcess {
 public:
  RunningProcess(RunningProcess&&) noexcept;
  RunningProcess& operator=(RunningProcess&&) noexcept;
  RunningProcess(const RunningProcess&) = delete;
  RunningProcess& operator=(const RunningProcess&) = delete;
  ~RunningProcess();

  pid_t id() const { return pid_; }
  ecs::Receiver<ProcessOutput>& output() { return *output_; }
  // Waits for the child to end; its wait status. The ledger keeps the id until the release.
  std::expected<int, std::error_code> wait();
  // The id the handle still holds in the ledger; none once forgotten.
  std::optional<std::uint32_t> ledger_id() const { return ledger_id_; }

 private:
  friend std::expected<RunningProcess, std::error_code> spawn_ledgered_process(
      const ProcessSetup&, const std::string&, const std::vector<std::string>&, SpawnOptions);
  RunningProcess() = default;
  void release();

  pid_t pid_ = -1;
  std::optional<int> status_;  // set once reaped
  std::unique_ptr<ecs::Receiver<ProcessOutput>> output_;
  std::optional<std::uint32_t> ledger_id_;
};

// The resource's value: the five run variables removed, nothing set, no wrapper, no folder, and
// the secret variables' names of the moment.
Processes new_processes();

// The names of the environment's variables that begin with "GANTRY_SECRET_", in the order of the
// environment block (names that are not valid UTF-8 left out).
std::vector<std::string> secret_variable_names();

// The child's environment as "NAME=value" entries, by the rules above.
std::vector<std::string> child_environment(const ProcessSetup& setup);

std::expected<RunningProcess, std::error_code> spawn_ledgered_process(
    const ProcessSetup& setup, const std::string& program, const std::vector<std::string>& args,
    SpawnOptions options = {});

// The ledger's file, or none in a run without a run folder.
std::optional<std::filesystem::path> process_ledger_path();
// Gives the ledger the file `groups` in `run_folder`, empties it and writes the empty file.
void start_process_ledger(const std::filesystem::path& run_folder);
// Adds or removes an id; rewrites the file when the set changed (a write error is dropped).
void update_process_ledger(std::uint32_t id, bool add);
// The ids now in the ledger, ascending.
std::vector<std::uint32_t> process_ledger_ids();
// Writes the ledger's ids to `path` through `path` with the extension "tmp".
std::expected<void, std::error_code> write_process_ledger(const std::filesystem::path& path);

// Ends the process groups recorded in `run_folder`'s `groups` file (and in a `groups.tmp` that a
// run killed in the middle of a rewrite left beside it), then removes the files. A group is sent
// SIGKILL only while a live process of it, owned by this user, was started with
// `GANTRY_PROCESS_LEDGER` naming this very `groups` file: after a crash or a reboot an id in the
// file may name an unrelated process. A missing file is success. A ledger that cannot be read,
// or a group of the run that could not be signalled, is a failure, and the files stay: a ledger
// is never removed while groups it records may still run.
std::expected<void, std::error_code> kill_recorded_groups(const std::filesystem::path& run_folder);

// SIGPIPE ignored: a write to a closed pipe fails with EPIPE instead of ending the agent.
void ignore_sigpipe();

}  // namespace gantry_harness::processes
