// One harness's cached check of its agent program: whether the program is installed, signed in,
// and what it offers. A check looks for files and starts the program, which takes long, so its
// answer is kept and reused while it is fresh (fewer than 120 whole seconds old):
//
//   CheckCache<AgentProgram> cache(find_claude_code, wake_pane_now);
//   if (auto program = agent_check_get(cache)) offer(*program);   // a fresh, successful answer
//   else spawn_check_thread(cache);                                 // at most one "corvella-check"
//
// Only a successful answer is reused; a stored failure text is checked again by the next reader.
// The lock guards the answer and its time only, never a running check, so a slow check blocks
// nobody; a background refresh and another check may run at once, and the later answer wins.
// Every stored answer calls the cache's `changed` callback once, outside the lock: the pane's
// wake hook, so the pane shows the new state. The clock is the monotonic one unless a test hands
// its own.
#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace corvella::agent::harness {

using CheckInstant = std::chrono::steady_clock::time_point;
using CheckClock = std::function<CheckInstant()>;

inline constexpr std::chrono::seconds check_fresh_for{120};

// Whether an answer taken at `taken_at` is fresh at `now`: fewer than 120 whole seconds between
// them (119.9 s is fresh, 120 s is not); a clock that reads earlier than `taken_at` counts as
// fresh.
bool check_is_fresh(CheckInstant taken_at, CheckInstant now);

template <class Program>
struct CheckCache {
  // A check's answer: what it found, or why it could not be made.
  using Result = std::expected<Program, std::string>;

  explicit CheckCache(std::function<Result()> check_program, std::function<void()> on_change = {},
                      CheckClock read_clock = std::chrono::steady_clock::now)
      : check(std::move(check_program)),
        changed(std::move(on_change)),
        clock(std::move(read_clock)) {}

  std::function<Result()> check;
  std::function<void()> changed;
  CheckClock clock;

  std::mutex lock;  // guards `result` and `taken_at`
  std::optional<Result> result;
  CheckInstant taken_at{};
  std::atomic<bool> refreshing = false;  // a refresh thread runs for this cache
  std::atomic<bool> filled = false;      // an answer has been stored at least once
};

// A copy of the stored program when the answer is a successful one and fresh; nothing otherwise.
template <class Program>
std::optional<Program> agent_check_get(CheckCache<Program>& cache) {
  const CheckInstant now = cache.clock();
  const std::lock_guard guard(cache.lock);
  if (!cache.result || !cache.result->has_value()) return std::nullopt;
  if (!check_is_fresh(cache.taken_at, now)) return std::nullopt;
  return **cache.result;
}

// The last answer stored, fresh or not; nothing before the first (the model picker's status).
template <class Program>
std::optional<typename CheckCache<Program>::Result> agent_check_result(CheckCache<Program>& cache) {
  const std::lock_guard guard(cache.lock);
  return cache.result;
}

// Stores a new answer, taken now, in place of the old one; then marks the cache filled and
// calls `changed`, outside the lock.
template <class Program>
void agent_check_set(CheckCache<Program>& cache, typename CheckCache<Program>::Result result) {
  const CheckInstant now = cache.clock();
  std::optional<typename CheckCache<Program>::Result> old;
  {
    const std::lock_guard guard(cache.lock);
    old = std::exchange(cache.result, std::move(result));
    cache.taken_at = now;
  }
  cache.filled = true;
  if (cache.changed) cache.changed();
}

// The refresh thread's body: runs the check, stores its answer and clears `refreshing`. A check
// that throws stores nothing, and `refreshing` is cleared all the same, so that a later request
// can start another refresh.
template <class Program>
void agent_check_refresh(CheckCache<Program>& cache) {
  try {
    agent_check_set(cache, cache.check());
  } catch (...) {
  }
  cache.refreshing = false;
}

namespace detail {
// Starts `body` on a detached thread named "corvella-check"; false when no thread can be made.
bool start_check_thread(std::function<void()> body);
using CheckThreadStarter = std::function<bool(std::function<void()>)>;
}  // namespace detail

// Starts a background refresh unless a fresh successful answer is stored or a refresh already
// runs (only the caller whose atomic exchange sets `refreshing` starts one). When the thread
// cannot be started, `refreshing` is cleared again and nothing is reported. The cache must
// outlive the thread: a harness's cache lives for the whole process.
template <class Program>
void spawn_check_thread(CheckCache<Program>& cache,
                        const detail::CheckThreadStarter& start = detail::start_check_thread) {
  if (agent_check_get(cache)) return;
  if (cache.refreshing.exchange(true)) return;
  if (!start([&cache] { agent_check_refresh(cache); })) cache.refreshing = false;
}

}  // namespace corvella::agent::harness
