// Background jobs: one named, detached thread for each slow task, with a runtime of its
// own that lives as long as the work.
//
// The add-in never waits on the network, the user's browser or another slow operation on the
// UI thread. A job is started with `spawn_job` on whatever thread asks for it; its thread drives
// exactly one future with `block_on` (a single-threaded runtime built on the job's thread and
// dropped after, which ends what the future left spawned), hands its outcome back through its
// feature's state and a pane wake-up, and ends. Nothing joins a job's thread; the add-in waits,
// for a bounded time, for the jobs still running when it is taken out (`wait_for_jobs`), since
// their code and the process's statics must outlive them.
//
//   running.store(true);                          // the feature's running mark, claimed first
//   auto started = spawn_job("corvella-gateway", [token = std::move(token)]() mutable {
//     RunningMarkGuard guard(running, [] { /* set changed, wake the pane */ });
//     block_on(fetch(std::move(token)));
//   });
//   if (!started) running.store(false, std::memory_order_release);
//
// A throw that reaches the thread's edge is written to the job log as "panic: " followed by the
// thread's whole name and the description; the guard has run by then, so the feature is never
// left marked as running.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <asio/awaitable.hpp>

namespace corvella::agent::jobs {

// Linux keeps this many bytes of a thread's name; the rest is cut (the log keeps it whole).
inline constexpr std::size_t thread_name_bytes = 15;

// The name the system is given for `name`: its first 15 bytes, never half a UTF-8 character.
std::string system_thread_name(std::string_view name);

using JobWork = std::move_only_function<void()>;

// Creates a detached thread named `name` that runs `work`; the failure is the system's
// description when no thread could be made (the work is dropped without running).
std::expected<void, std::string> spawn_job(std::string name, JobWork work);

// Waits until no job started by `spawn_job` is running any more, or `bound` has passed; true when
// none is left. How many run now: `running_jobs`.
bool wait_for_jobs(std::chrono::milliseconds bound);
std::size_t running_jobs();

// Drives `future` to its end on a single-threaded runtime built on the calling thread, then
// drops the runtime. False when the runtime could not be built: the future is dropped unpolled.
// A throw out of the future comes out of `block_on` once the runtime is gone.
bool block_on(asio::awaitable<void> future);

// The same for a future with an output: none when the runtime could not be built.
template <class T>
std::optional<T> block_on(asio::awaitable<T> future) {
  std::optional<T> output;
  auto keep = [](asio::awaitable<T> inner, std::optional<T>& into) -> asio::awaitable<void> {
    into.emplace(co_await std::move(inner));
  };
  if (!block_on(keep(std::move(future), output))) return std::nullopt;
  return output;
}

// Clears a job's running mark (release ordering) on every way out of the job's work (its end,
// a throw, a runtime that could not be built), then runs the feature's `after`: its changed
// mark, the pane's wake-up and, for the gateway, the re-run asked for meanwhile.
class RunningMarkGuard {
 public:
  RunningMarkGuard(std::atomic<bool>& running, std::function<void()> after = {})
      : running_(&running), after_(std::move(after)) {}
  RunningMarkGuard(const RunningMarkGuard&) = delete;
  RunningMarkGuard& operator=(const RunningMarkGuard&) = delete;
  ~RunningMarkGuard();

 private:
  std::atomic<bool>* running_;
  std::function<void()> after_;
};

// Where the jobs' log lines go (the add-in's log); empty drops them.
void set_job_log(std::function<void(std::string_view)> log);
void write_job_log(std::string_view line);

}  // namespace corvella::agent::jobs
