/*
 * Runs `agent_check_await` to its end and compares the answer, the thread the check ran on and
 * what the cache holds afterwards. Each test builds a cache around its own check function and goes
 * through `await_on_runtime`, which blocks the test's thread until the spawned task is over.
 */
#include "agent/harness/check_await.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include "async/runtime.h"
#include "async/task.h"

namespace {

using corvella::agent::harness::CheckCache;

using TextCache = CheckCache<std::string>;

TextCache::Result await_on_runtime(TextCache& cache) {
  auto runtime = async::Runtime::start({"check-test", 1});
  EXPECT_TRUE(runtime.has_value());
  auto task = async::spawn(*runtime, corvella::agent::harness::agent_check_await(cache));
  auto done = task.wait();
  EXPECT_TRUE(done.has_value());
  // A task that ends without a value becomes a failed Result, so the caller's comparison reports
  // it as an ordinary mismatch.
  return done.value_or(std::unexpected("the task ended without an answer"));
}

TEST(CheckAwait, a_fresh_answer_is_given_without_checking) {
  std::atomic<int> checks = 0;
  TextCache cache([&] {
    ++checks;
    return TextCache::Result("checked");
  });
  corvella::agent::harness::agent_check_set(cache, std::string("cached"));
  EXPECT_EQ(await_on_runtime(cache), TextCache::Result("cached"));
  EXPECT_EQ(checks, 0);
}

TEST(CheckAwait, a_missing_or_failed_answer_is_checked_off_the_runtime_and_stored) {
  std::thread::id checked_on;
  TextCache cache([&] {
    checked_on = std::this_thread::get_id();
    return TextCache::Result("found 2.1");
  });
  corvella::agent::harness::agent_check_set(cache, std::unexpected("not found"));
  EXPECT_EQ(await_on_runtime(cache), TextCache::Result("found 2.1"));
  // A default-made id also differs from this thread's, so it is the answer compared above that
  // shows the check ran.
  EXPECT_NE(checked_on, std::this_thread::get_id());
  EXPECT_EQ(corvella::agent::harness::agent_check_get(cache), "found 2.1");
}

TEST(CheckAwait, a_check_that_throws_gives_its_text_and_stores_nothing) {
  // The return type is written out because a body that only throws would be deduced as returning
  // void.
  TextCache cache([]() -> TextCache::Result { throw std::runtime_error("no memory"); });
  EXPECT_EQ(await_on_runtime(cache),
            TextCache::Result(std::unexpected("the agent program's check failed: no memory")));
  EXPECT_FALSE(cache.filled);
}

}  // namespace
