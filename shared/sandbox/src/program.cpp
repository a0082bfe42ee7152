#include "sandbox/program.h"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "system/file_read.h"

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace corvella::sandbox {

namespace {

int open_pidfd(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// Waits until the process behind the pidfd has ended, at most `limit`; the outcome is not needed.
void wait_for_exit(int pidfd, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd ready{pidfd, POLLIN, 0};
    const int got = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (got >= 0 || errno != EINTR) return;
  }
}

// Reaps the ended process when it is this process's child, so that no zombie of it stays.
void reap(int pidfd) {
  siginfo_t info{};
  while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info,
                  WEXITED | WNOHANG) != 0 &&
         errno == EINTR) {
  }
}

// Every process below `pid`, found through /proc's children lists: the sandbox's own init and the
// program run in sessions of their own, out of reach of a signal to the leader's group.
std::vector<pid_t> descendants_of(pid_t pid) {
  std::vector<pid_t> found;
  std::vector<pid_t> queue = {pid};
  while (!queue.empty() && found.size() < 4096) {
    const pid_t next = queue.back();
    queue.pop_back();
    const std::string tasks = "/proc/" + std::to_string(next) + "/task/";
    // Read close-on-exec: another run's sandbox may be starting at this moment.
    auto text = corvella_system::read_file(tasks + std::to_string(next) + "/children");
    std::istringstream children(text ? std::move(*text) : std::string());
    for (pid_t child; children >> child;) {
      found.push_back(child);
      queue.push_back(child);
    }
  }
  return found;
}

}  // namespace

std::expected<SandboxedProgram, std::error_code> sandboxed_program(
    pid_t leader, std::vector<SandboxGrant> grants) {
  SandboxedProgram program;
  program.group = leader;
  program.grants = std::move(grants);
  corvella_system::UniqueFd pidfd(open_pidfd(leader));
  if (!pidfd) {
    const std::error_code error(errno, std::generic_category());
    for (const auto& grant : program.grants)
      release_sandbox_grant(grant);
    return std::unexpected(error);
  }
  program.pidfd = std::move(pidfd);
  return program;
}

void terminate_sandbox_job(SandboxedProgram program) {
  terminate_sandbox_job(std::move(program), sandbox_exit_wait);
}

void terminate_sandbox_job(SandboxedProgram program, std::chrono::milliseconds wait) {
  // SIGKILL, not SIGTERM: the job ends whatever the program does with the gentler signal. A
  // group that is already gone makes kill fail, which is fine.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::vector<corvella_system::UniqueFd> below_ends;
  if (program.group > 1) {
    // The processes below are listed before the leader dies and they pass to another parent,
    // each held by a pidfd of its own, so that a number used again is never signalled or
    // waited for.
    for (pid_t pid : descendants_of(program.group))
      if (corvella_system::UniqueFd end(open_pidfd(pid)); end) below_ends.push_back(std::move(end));
    (void)corvella_system::kill_group(program.group);
    for (const corvella_system::UniqueFd& end : below_ends)
      (void)::syscall(SYS_pidfd_send_signal, end.get(), SIGKILL, nullptr, 0);
  }
  auto left = [&] {
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now()));
  };
  if (program.pidfd) {
    wait_for_exit(program.pidfd.get(), left());
    reap(program.pidfd.get());
    program.pidfd.reset();
  }
  // The job has ended once every process of it has: the leader (bwrap) can end before the
  // sandbox's own init and the program, which still hold what they had open or mapped (a removed
  // file's blocks, a group's tasks) until their exit is through.
  for (const corvella_system::UniqueFd& end : below_ends)
    wait_for_exit(end.get(), left());
  for (const auto& grant : program.grants)
    release_sandbox_grant(grant);
  program.grants.clear();
}

}  // namespace corvella::sandbox
