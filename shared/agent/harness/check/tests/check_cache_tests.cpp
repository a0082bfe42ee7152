/*
 * Pins down when a stored answer may be reused, how a failure is kept, and that one refresh at a
 * time runs in the background. Time comes from `TestClock`, so ages are exact and no test waits
 * for them to pass; `Gate` holds a check in place while the test looks at the cache. Tests that
 * start a real refresh thread wait for `refreshing` to clear before they read what it left.
 */
#include "agent/harness/check_cache.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using corvella::agent::harness::CheckCache;
using corvella::agent::harness::CheckInstant;

// What a check found, as the tests tell it apart.
struct Program {
  std::string version;
  bool operator==(const Program&) const = default;
};

using Cache = CheckCache<Program>;

// A clock that moves only when the test says.
struct TestClock {
  // Starting well past the epoch leaves room for the case that sets the clock back.
  CheckInstant now = CheckInstant{} + 1000h;
  corvella::agent::harness::CheckClock reader() {
    // The reader keeps a pointer to this clock, so a later change of `now` is seen at the next
    // read, and the clock has to outlive the cache that holds the reader.
    return [this] { return now; };
  }
};

// A gate a check waits at until the test opens it.
struct Gate {
  std::mutex mutex;
  std::condition_variable opened_changed;
  bool opened = false;
  void open() {
    // Setting the flag under the mutex keeps a waiter from missing the wake between its test of
    // the flag and its sleep.
    const std::lock_guard guard(mutex);
    opened = true;
    opened_changed.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex);
    // The predicate lets a check that arrives after `open` pass at once and sends a spurious wake
    // back to sleep.
    opened_changed.wait(lock, [this] { return opened; });
  }
};

void wait_until_refreshed(Cache& cache) {
  // The deadline turns a refresh that never ends into a failed test instead of a hang.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (cache.refreshing && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_FALSE(cache.refreshing);
}

TEST(CheckCache, a_successful_answer_is_reused_while_fewer_than_120_whole_seconds_old) {
  struct Case {
    std::chrono::milliseconds since;
    bool fresh;
  };
  // Age is cut to whole seconds: 119'900 ms counts as 119 and is still fresh, while 120'000 ms
  // reaches 120 and is not.
  const Case cases[] = {
      {0ms, true},
      {119'000ms, true},
      {119'900ms, true},
      {120'000ms, false},
      {121'000ms, false},
      // A clock that reads earlier than the answer's time counts as fresh.
      {-5'000ms, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.since.count());
    TestClock clock;
    Cache cache([] { return Cache::Result(Program{"1"}); }, {}, clock.reader());
    corvella::agent::harness::agent_check_set(cache, Program{"1.2"});
    clock.now += c.since;
    EXPECT_EQ(corvella::agent::harness::agent_check_get(cache),
              c.fresh ? std::optional<Program>(Program{"1.2"}) : std::nullopt);
  }
}

TEST(CheckCache, a_failure_is_kept_for_the_status_but_never_reused) {
  TestClock clock;
  int changes = 0;
  Cache cache([] { return Cache::Result(Program{"1"}); }, [&] { ++changes; }, clock.reader());
  // An empty cache already gives a failure as its result; `filled` is what tells that from a
  // stored failure.
  EXPECT_FALSE(corvella::agent::harness::agent_check_result(cache).has_value());
  EXPECT_FALSE(cache.filled);
  corvella::agent::harness::agent_check_set(cache, std::unexpected("Claude Code isn't installed."));
  EXPECT_EQ(corvella::agent::harness::agent_check_get(cache), std::nullopt);
  EXPECT_EQ(corvella::agent::harness::agent_check_result(cache),
            Cache::Result(std::unexpected("Claude Code isn't installed.")));
  EXPECT_TRUE(cache.filled);
  // Every answer stored wakes once; a later one replaces the earlier.
  corvella::agent::harness::agent_check_set(cache, Program{"2"});
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(corvella::agent::harness::agent_check_get(cache), Program{"2"});
}

TEST(CheckCache, requests_while_a_refresh_runs_start_no_second_thread) {
  Gate gate;
  std::atomic<int> checks = 0;
  std::atomic<int> changes = 0;
  std::string thread_name;
  Cache cache(
      [&] {
        char name[16] = {};
        ::pthread_getname_np(::pthread_self(), name, sizeof name);
        // A plain string written on the check's thread, so the test reads it only after the
        // refresh has ended.
        thread_name = name;
        ++checks;
        gate.wait();
        return Cache::Result(Program{"3"});
      },
      [&] { ++changes; });
  // The check is held at the gate, so the four later calls meet a running refresh and not a fresh
  // answer.
  for (int i = 0; i < 5; ++i)
    corvella::agent::harness::spawn_check_thread(cache);
  EXPECT_TRUE(cache.refreshing);
  gate.open();
  wait_until_refreshed(cache);
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(thread_name, "corvella-check");
  // A fresh answer asks for nothing more.
  corvella::agent::harness::spawn_check_thread(cache);
  EXPECT_FALSE(cache.refreshing);
  EXPECT_EQ(checks, 1);
}

TEST(CheckCache, a_refresh_that_cannot_start_or_throws_leaves_the_next_one_free) {
  int starts = 0;
  Cache cache([]() -> Cache::Result { throw std::runtime_error("the check broke"); });
  // This starter refuses and never runs the function it is given, so the check doesn't throw here;
  // `refreshing` has to be cleared all the same, or later refreshes would be held off.
  corvella::agent::harness::spawn_check_thread(cache, [&](std::function<void()>) {
    ++starts;
    return false;
  });
  EXPECT_EQ(starts, 1);
  EXPECT_FALSE(cache.refreshing);

  // Now the default starter runs the check, which throws: the refresh must still end, with nothing
  // stored.
  corvella::agent::harness::spawn_check_thread(cache);
  wait_until_refreshed(cache);
  EXPECT_FALSE(cache.filled);
  EXPECT_FALSE(corvella::agent::harness::agent_check_result(cache).has_value());
}

}  // namespace
