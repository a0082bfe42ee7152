// World tasks and streams whose work runs on the async runtime instead of a pool thread.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "async/timer.h"
#include "async/world_task.h"

namespace async {
namespace {

using namespace std::chrono_literals;

// Polls until the task leaves Running (bounded, so a stuck task fails instead of hanging).
template <class R>
typename ecs::Task<R>::State settle(const ecs::Task<R>& task) {
  for (int i = 0; i < 10000 && task.poll() == ecs::Task<R>::State::Running; ++i)
    std::this_thread::sleep_for(1ms);
  return task.poll();
}

// A source that never ends, such as a file watch: one value every millisecond.
asio::awaitable<void> endless(ecs::Sender<int> out) {
  for (int i = 0;; ++i) {
    if (!out.send(i)) co_return;
    co_await sleep_for(1ms);
  }
}

asio::awaitable<int> answer_soon() {
  co_await sleep_for(2ms);
  co_return 42;
}

asio::awaitable<int> fail_soon() {
  co_await sleep_for(1ms);
  throw std::runtime_error("panicked: the model went away");
}

asio::awaitable<void> wait_an_hour() {
  co_await sleep_for(1h);
}

RuntimeHandle runtime() {
  static RuntimeHandle handle = Runtime::start({.thread_name = "test-world"}).value();
  return handle;
}

TEST(WorldTasks, two_endless_streams_and_a_short_call_complete_on_a_two_thread_pool) {
  ecs::TaskPool io(2, "io");
  auto watch = world_stream<int>(runtime(), endless);
  auto server = world_stream<int>(runtime(), endless);
  auto pooled = io.spawn([] { return 7; });
  auto call = world_task(runtime(), answer_soon());
  ASSERT_EQ(settle(pooled), ecs::Task<int>::State::Finished);
  EXPECT_EQ(pooled.take(), 7);
  ASSERT_EQ(settle(call), ecs::Task<int>::State::Finished);
  EXPECT_EQ(call.take(), 42);

  for (auto* stream : {&watch, &server}) {
    std::vector<int> values;
    for (int i = 0; i < 10000 && values.size() < 3; ++i) {
      if (auto value = stream->receiver.try_recv()) {
        values.push_back(*value);
      } else {
        std::this_thread::sleep_for(1ms);
      }
    }
    EXPECT_EQ(values, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(stream->pump.poll(), ecs::Task<void>::State::Running);
    // Cancelling the pump ends the coroutine; the channel then reads as closed once drained.
    ecs::Cancellation stopped = std::move(stream->pump).cancel();
    ASSERT_TRUE(stopped.wait_for(10s));
    while (stream->receiver.try_recv()) {
    }
    EXPECT_EQ(stream->receiver.try_recv().error(), ecs::RecvError::Closed);
  }
}

TEST(WorldTasks, failures_reach_the_taker_and_dropping_cancels_the_coroutine) {
  auto failing = world_task(runtime(), fail_soon());
  ASSERT_EQ(settle(failing), ecs::Task<int>::State::Finished);
  try {
    failing.take();
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "panicked: the model went away");
  }

  auto long_call = world_task(runtime(), wait_an_hour());
  const auto start = std::chrono::steady_clock::now();
  ecs::Cancellation cancelled = std::move(long_call).cancel();
  ASSERT_TRUE(cancelled.wait_for(10s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

  // Dropping the receiver makes the pump's next send fail, which ends it.
  auto stream = world_stream<int>(runtime(), endless);
  { auto drop = std::move(stream.receiver); }
  EXPECT_EQ(settle(stream.pump), ecs::Task<void>::State::Finished);
}

}  // namespace
}  // namespace async
