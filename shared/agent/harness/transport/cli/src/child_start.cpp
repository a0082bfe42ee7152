/*
 * Builds a child's environment, turns broken pipes into failed writes, and waits for a child to
 * end, either on the calling thread or in a coroutine. Both waits use a pidfd only to wake up
 * early and fall back to short sleeps without one. The answer itself comes from child_ended, which
 * leaves the child to be reaped by the caller.
 */
#include "child_start.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <system_error>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "async/timer.h"
#include "system/process.h"

namespace corvella::agent::harness::transport::cli::start {

namespace sys = corvella_system;
using Clock = std::chrono::steady_clock;

namespace {

std::string_view entry_name(std::string_view entry) {
  // An entry without "=" counts as all name, because substr takes the whole text when find returns
  // npos.
  return entry.substr(0, entry.find('='));
}

void remove_entries(std::vector<std::string>& entries, std::string_view name) {
  std::erase_if(entries, [&](const std::string& entry) { return entry_name(entry) == name; });
}

}  // namespace

std::vector<std::string> child_environment(const std::vector<ChildVariable>& variables) {
  std::vector<std::string> entries = sys::environment_entries();
  // The removal comes first: a caller that hands `CLAUDECODE` itself keeps it.
  remove_entries(entries, "CLAUDECODE");
  for (const ChildVariable& variable : variables) {
    // Removing before adding means that of two variables with one name the later wins, and the
    // child sees no duplicate.
    remove_entries(entries, variable.name);
    entries.push_back(variable.name + "=" + variable.value);
  }
  return entries;
}

void ignore_broken_pipes() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) != 0) return;
    // Only the default action is replaced, so a handler installed before the first call stays in
    // place.
    if (current.sa_handler != SIG_DFL) return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
  });
}

int open_exit_watch(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

bool child_ended(pid_t pid) {
  auto state = sys::peek_child(pid);
  return !state || *state == sys::ChildState::exited;
}

bool wait_for_end(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  sys::UniqueFd watch(open_exit_watch(pid));
  for (;;) {
    if (child_ended(pid)) return true;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The cast drops fractions, so less than one whole millisecond left already counts as the
    // limit passed.
    if (left.count() <= 0) return false;
    if (!watch) {
      ::usleep(5000);
      continue;
    }
    pollfd ready{watch.get(), POLLIN, 0};
    ::poll(&ready, 1, static_cast<int>(std::min<std::int64_t>(left.count() + 1, 1000)));
  }
}

asio::awaitable<bool> ended_by(pid_t pid, Clock::time_point deadline) {
  using namespace asio::experimental::awaitable_operators;
  if (child_ended(pid)) co_return true;
  auto executor = co_await asio::this_coro::executor;
  const int watch = open_exit_watch(pid);
  if (watch >= 0) {
    // The stream descriptor takes over the pidfd and closes it when this block ends, so it must
    // not be closed here as well.
    asio::posix::stream_descriptor exit_watch(executor, watch);
    asio::steady_timer timer(executor, deadline);
    auto readable =
        exit_watch.async_wait(asio::posix::stream_descriptor::wait_read, asio::use_awaitable);
    auto timed_out = timer.async_wait(asio::use_awaitable);
    auto race = std::move(readable) || std::move(timed_out);
    try {
      co_await std::move(race);
    } catch (const std::system_error&) {
      // The wait failed: the look below decides.
    }
    // Whichever side won the race, the child is asked once more: one that ended just as the timer
    // fired still counts as ended.
    co_return child_ended(pid);
  }
  while (Clock::now() < deadline) {
    auto pause = async::sleep_for(std::chrono::milliseconds(5));
    co_await std::move(pause);
    if (child_ended(pid)) co_return true;
  }
  co_return child_ended(pid);
}

}  // namespace corvella::agent::harness::transport::cli::start
