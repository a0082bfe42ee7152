// What both ways of starting a program share: the child's environment, broken pipes made
// failed writes, and waiting for a child to end without reaping it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "agent/harness/transport/cli/child.h"

namespace corvella::agent::harness::transport::cli::start {

// The add-in's environment without `CLAUDECODE`, then `variables` in order, each replacing an
// entry of its name.
std::vector<std::string> child_environment(const std::vector<ChildVariable>& variables);

// A write to a pipe whose child has gone must fail, not end the add-in: SIGPIPE is ignored unless
// the process chose a handler of its own. Children get the default back when they start.
void ignore_broken_pipes();

// A descriptor that becomes readable when the process ends (pidfd), or -1 where the system has
// none.
int open_exit_watch(pid_t pid);

// Whether the child has ended, without reaping it; a child that cannot be waited for counts as
// ended.
bool child_ended(pid_t pid);

// Waits on the calling thread until the child has ended or `limit` has passed; true when ended.
bool wait_for_end(pid_t pid, std::chrono::milliseconds limit);

// The same in a coroutine, until `deadline`.
asio::awaitable<bool> ended_by(pid_t pid, std::chrono::steady_clock::time_point deadline);

}  // namespace corvella::agent::harness::transport::cli::start
