/*
 * Checks the handle that spawn returns for a coroutine running on a runtime. Its result, a value
 * or a TaskError, is taken once, by blocking, by polling or by joining from another coroutine.
 * Dropping the handle or requesting a stop cancels the operation being awaited, whereas detaching
 * lets the coroutine run on. Where the handle is gone, a promise tells the test's thread what
 * happened inside.
 */
#include "async/task.h"

#include <gtest/gtest.h>

#include "runtime_support.h"

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include <asio/steady_timer.hpp>

#include "async/timer.h"

namespace {

using namespace std::chrono_literals;

using async::test_support::make_runtime;

asio::awaitable<int> add_later(int a, int b) {
  co_await async::sleep_for(5ms);
  co_return a + b;
}

// Sleeps "forever" and reports through `promise` how it ended.
asio::awaitable<void> sleep_and_report(std::shared_ptr<std::promise<std::string>> promise) {
  asio::steady_timer timer(co_await asio::this_coro::executor, 1h);
  try {
    co_await timer.async_wait(asio::use_awaitable);
    promise->set_value("woke");
  } catch (const std::system_error& e) {
    promise->set_value(e.code() == asio::error::operation_aborted ? "cancelled" : e.what());
    // Rethrown so that the task ends by the cancellation too, instead of looking like a normal
    // return.
    throw;
  }
}

TEST(Task, yields_its_value_to_wait_poll_and_join) {
  auto runtime = make_runtime("test-task");
  auto task = async::spawn(runtime, add_later(2, 3));
  EXPECT_EQ(task.wait(), 5);
  EXPECT_FALSE(task.try_take()) << "a result is taken once";

  auto polled = async::spawn(runtime, add_later(1, 1));
  std::optional<async::TaskResult<int>> result;
  // try_take() gives an empty optional until the task ends. The loop keeps what it finally yields,
  // because a second call would find nothing.
  while (!(result = polled.try_take()))
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(*result, 2);

  // Joined from a coroutine on another runtime.
  auto other = make_runtime("test-task-b");
  auto inner = std::make_shared<async::Task<int>>(async::spawn(runtime, add_later(20, 22)));
  auto outer = async::spawn(other, [](auto inner) -> asio::awaitable<int> {
    auto r = co_await inner->join();
    co_return r ? *r : -1;
  }(inner));
  EXPECT_EQ(outer.wait(), 42);
}

TEST(Task, dropping_the_handle_cancels_the_awaited_operation) {
  auto runtime = make_runtime("test-drop");
  auto ended = std::make_shared<std::promise<std::string>>();
  auto future = ended->get_future();
  { auto task = async::spawn(runtime, sleep_and_report(ended)); }
  EXPECT_EQ(future.get(), "cancelled");
}

TEST(Task, detached_tasks_run_to_their_end) {
  auto runtime = make_runtime("test-detach");
  std::promise<int> seen;
  // The coroutine uses seen by reference and no handle waits for it, so the test must block on the
  // future before seen goes out of scope.
  auto task = async::spawn(runtime, [](std::promise<int>& seen) -> asio::awaitable<void> {
    seen.set_value(co_await add_later(3, 4));
  }(seen));
  task.detach();
  EXPECT_EQ(seen.get_future().get(), 7);
}

TEST(Task, a_stop_request_cancels_and_reports_cancelled) {
  auto runtime = make_runtime("test-stop");
  std::stop_source stop;
  auto ended = std::make_shared<std::promise<std::string>>();
  auto task = async::spawn(runtime, sleep_and_report(ended), stop.get_token());
  stop.request_stop();
  EXPECT_EQ(ended->get_future().get(), "cancelled");
  auto result = task.wait();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, async::TaskError::Kind::cancelled);
}

TEST(Task, an_escaping_exception_becomes_a_failure) {
  auto runtime = make_runtime("test-throw");
  auto task = async::spawn(runtime, []() -> asio::awaitable<int> {
    throw std::runtime_error("boom");
    // Never reached, but it makes the lambda a coroutine. Without it the exception would leave the
    // call itself, before spawn had a task to store it in.
    co_return 0;
  }());
  auto result = task.wait();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), (async::TaskError{async::TaskError::Kind::failed, "boom"}));
}

TEST(Task, wait_until_reports_the_deadline_or_the_end) {
  auto runtime = make_runtime("test-until");
  auto waiter = make_runtime("test-until-b");
  auto slow =
      std::make_shared<async::Task<int>>(async::spawn(runtime, []() -> asio::awaitable<int> {
        asio::steady_timer timer(co_await asio::this_coro::executor, 200ms);
        co_await timer.async_wait(asio::use_awaitable);
        co_return 1;
      }()));
  auto probe = async::spawn(waiter, [](auto slow) -> asio::awaitable<std::pair<bool, bool>> {
    // The task sleeps 200 ms, so the 1 ms deadline passes first and gives false; the second call
    // has an hour and gives true when the task ends. A missed deadline must therefore leave the
    // task running.
    bool early = co_await slow->wait_until(std::chrono::steady_clock::now() + 1ms);
    bool late = co_await slow->wait_until(std::chrono::steady_clock::now() + 1h);
    co_return std::pair{early, late};
  }(slow));
  EXPECT_EQ(probe.wait(), (std::pair{false, true}));
}

TEST(Task, a_finished_task_needs_no_runtime) {
  // The result is in place from the start, so wait() has nothing to block on and no runtime is
  // made.
  auto task = async::Task<int>::finished(9);
  EXPECT_TRUE(task.ready());
  EXPECT_EQ(task.wait(), 9);
}

}  // namespace
