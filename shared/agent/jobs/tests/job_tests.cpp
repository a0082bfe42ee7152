// Job threads: their names, the runtime on the job's own thread, the guard and the log line of a
// job that throws.
#include "agent/jobs/job.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "async/runtime.h"

namespace corvella::agent::jobs {
namespace {

// Collects log lines and lets a test wait for one.
class LogLines {
 public:
  LogLines() {
    set_job_log([this](std::string_view line) {
      std::lock_guard guard(lock_);
      lines_.emplace_back(line);
      arrived_.notify_all();
    });
  }
  ~LogLines() { set_job_log({}); }
  std::string wait_first() {
    std::unique_lock guard(lock_);
    arrived_.wait_for(guard, std::chrono::seconds(10), [this] { return !lines_.empty(); });
    return lines_.empty() ? std::string() : lines_.front();
  }

 private:
  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<std::string> lines_;
};

TEST(Jobs, names_longer_than_the_system_keeps_are_cut_to_fifteen_bytes) {
  EXPECT_EQ(system_thread_name("corvella-gateway"), "corvella-gatewa");
  EXPECT_EQ(system_thread_name("corvella-models"), "corvella-models");
  // Never half a character: "é" is two bytes, and byte 15 would split it.
  EXPECT_EQ(system_thread_name("corvella-gatew\u00e9"), "corvella-gatew");
}

TEST(Jobs, a_job_runs_its_future_on_its_own_named_thread_with_its_own_runtime) {
  std::promise<std::string> seen;
  auto future = seen.get_future();
  const std::thread::id test_thread = std::this_thread::get_id();
  ASSERT_TRUE(spawn_job("corvella-gateway", [&seen, test_thread] {
    char name[16] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    const auto job_thread = std::this_thread::get_id();
    const bool ran = block_on([](std::thread::id expected) -> asio::awaitable<void> {
      // The future runs on the job's thread, which works for the runtime meanwhile.
      EXPECT_EQ(std::this_thread::get_id(), expected);
      EXPECT_TRUE(async::current_runtime());
      co_return;
    }(job_thread));
    EXPECT_TRUE(ran);
    EXPECT_FALSE(async::current_runtime());
    EXPECT_NE(job_thread, test_thread);
    seen.set_value(name);
  }));
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(future.get(), "corvella-gatewa");
}

TEST(Jobs, block_on_gives_the_output_and_ends_what_the_future_left_spawned) {
  auto left = std::make_shared<int>(0);
  std::weak_ptr<int> watch = left;
  const std::optional<int> output = block_on([](std::shared_ptr<int> kept) -> asio::awaitable<int> {
    auto executor = co_await asio::this_coro::executor;
    // A task that would wait an hour: dropping the runtime frees it and what it holds.
    asio::co_spawn(
        executor,
        [](std::shared_ptr<int> held) -> asio::awaitable<void> {
          asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
          co_await timer.async_wait(asio::use_awaitable);
          (void)held;
        }(std::move(kept)),
        asio::detached);
    co_return 42;
  }(std::move(left)));
  EXPECT_EQ(output, 42);
  EXPECT_TRUE(watch.expired());
}

TEST(Jobs, a_throw_clears_the_running_mark_runs_the_hand_back_and_is_logged_whole) {
  LogLines log;
  std::atomic<bool> running = true;
  std::atomic<bool> changed = false;
  ASSERT_TRUE(spawn_job("corvella-update-check", [&running, &changed] {
    RunningMarkGuard guard(running, [&changed] { changed = true; });
    (void)block_on([]() -> asio::awaitable<void> {
      throw std::runtime_error("the answer broke");
      co_return;
    }());
  }));
  EXPECT_EQ(log.wait_first(), "panic: corvella-update-check: the answer broke");
  EXPECT_FALSE(running);
  EXPECT_TRUE(changed);
}

// The add-in's shutdown waits for the jobs still running: not past its bound while one runs, and
// not a moment longer once the last has ended, what it held already let go.
TEST(Jobs, the_wait_for_jobs_ends_when_the_last_running_job_has_ended) {
  ASSERT_TRUE(wait_for_jobs(std::chrono::seconds(5)));
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto held = std::make_shared<int>(1);
  std::weak_ptr<int> watch = held;
  ASSERT_TRUE(spawn_job("corvella-held", [released, held = std::move(held)] { released.wait(); }));
  EXPECT_EQ(running_jobs(), 1u);
  EXPECT_FALSE(wait_for_jobs(std::chrono::milliseconds(50)));
  release.set_value();
  EXPECT_TRUE(wait_for_jobs(std::chrono::seconds(30)));
  EXPECT_EQ(running_jobs(), 0u);
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace corvella::agent::jobs
