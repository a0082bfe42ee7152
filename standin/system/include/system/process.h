// Child processes on posix_spawn, each the leader of a process group of its own, and the /proc
// lookups that tell which live processes belong to a group and what their environment holds.
//
// A child gets its three standard streams and the descriptors its start names (3 and 4), nothing
// else, whatever this process holds at that moment: every other descriptor is closed in the child
// before it runs its program. Every descriptor made here is close-on-exec besides. A child is started in its own process group (its group id is its process
// id), so that ending the group ends whatever the child started in turn, and a signal sent to the
// agent's terminal group never reaches it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace corvella_system {

// What the system's program files end with: empty here, ".exe" on Windows. A program that another
// one starts by path is named with it.
inline constexpr std::string_view executable_suffix = "";

// An owned descriptor, closed when the owner goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset();

 private:
  int fd_ = -1;
};

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// A pipe whose two ends are close-on-exec.
std::expected<Pipe, std::error_code> make_pipe();

// What the child's standard streams are: the null device, or a descriptor of the parent's that
// the child receives as that stream (the parent keeps its own copy).
struct ChildStreams {
  std::optional<int> input;   // none: the null device
  std::optional<int> output;  // none: the null device
  std::optional<int> error;   // none: the null device
  // A further descriptor of the parent's that the child receives as descriptor 3 (a sandbox's
  // filter program); none: the child has no descriptor 3.
  std::optional<int> fd3;
  // One more that the child receives as descriptor 4 (a sandbox's start gate); none: no
  // descriptor 4.
  std::optional<int> fd4;
};

struct SpawnRequest {
  std::string program;            // looked up on PATH when it holds no slash
  std::vector<std::string> args;  // without the program itself
  std::vector<std::string> env;   // "NAME=value" entries, the child's whole environment
  std::optional<std::filesystem::path> work_dir;
  ChildStreams streams;
  bool own_group = true;  // the child leads a process group of its own
  // With `own_group`: the child's group ends when this process ends, however it ends (killed
  // included), as a job that ends its processes when its last handle closes. A watcher in the
  // child's group waits on a pipe that only this process holds open; it also ends what is left of
  // the group once the child is reaped (`poll_child`, `wait_child`).
  bool end_with_host = false;
};

// Starts the child; the process id, or the system's error for a failure to start (a program
// that cannot be found or executed included).
std::expected<pid_t, std::error_code> spawn_process(const SpawnRequest& request);

// Removes `folder`, with whatever is in it, once this process has ended without handing the
// returned handle to `keep_folder_removed` (killed included): a remover in a session of its own
// waits on a socket that only this process holds, and removes the folder when it closes unsaid
// (twice, a moment apart, for what a program ending in it at that moment still wrote). The folder
// is given to the remover as an argument of its own. An empty handle when no remover can be
// started: the folder is then left as it would be without.
UniqueFd remove_folder_with_host(const std::filesystem::path& folder);
// This process has removed the folder itself: its remover ends without touching the path.
void keep_folder_removed(UniqueFd removal);

enum class ChildState { running, exited };

// Without waiting: whether the child has ended (and is then reaped), or the error of waitpid.
std::expected<ChildState, std::error_code> poll_child(pid_t pid);
// The same without reaping: an ended child stays a zombie, so its id (and its process group's)
// cannot name another process until `wait_child` reaps it.
std::expected<ChildState, std::error_code> peek_child(pid_t pid);
// Waits for the child to end and reaps it; its wait status.
std::expected<int, std::error_code> wait_child(pid_t pid);

// SIGKILL to the process group `group` with kill(2).
std::error_code kill_group(pid_t group);
// SIGKILL to one process.
std::error_code kill_process(pid_t pid);

// The ids of the live processes whose process group is `group`, read from /proc.
std::vector<pid_t> processes_in_group(pid_t group);
// How long a loaded machine kept the live processes of `group` from running: the kernel's
// run-queue delay (field 2 of /proc/<pid>/task/<tid>/schedstat) of each process, a process's
// being its thread's that waited longest, and the group's the longest of its processes'. So it is
// never more than the time the group ran, however many processes or threads wait at once. Zero
// where the kernel does not count it; threads that have ended are no longer counted.
std::chrono::nanoseconds group_run_queue_wait(pid_t group);
// The real user id of a live process, from /proc; none when it cannot be read.
std::optional<uid_t> process_owner(pid_t pid);
// The value of `name` in the environment a live process was started with (/proc/<pid>/environ);
// none when the process has no such variable or its environment cannot be read.
std::optional<std::string> process_environment_value(pid_t pid, std::string_view name);

// The process's own environment as "NAME=value" entries, in the order of its environment block.
std::vector<std::string> environment_entries();

// Makes a write to a pipe or socket whose reader is gone fail with EPIPE instead of ending the
// process: SIGPIPE is ignored for the whole process.
void ignore_sigpipe();

}  // namespace corvella_system
