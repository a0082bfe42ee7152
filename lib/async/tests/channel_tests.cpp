/*
 * Exercises the channel from both ends: values sent from the test's thread or a second one are
 * polled directly or awaited in tasks on a runtime. The cases cover order, closing when either end
 * goes away, and a receive that is cancelled. Tests with a runtime block in `wait` on the test's
 * own thread, so a receive that never ended would hang them rather than fail.
 */
#include "async/channel.h"

#include <gtest/gtest.h>

#include "runtime_support.h"

#include <string>
#include <thread>
#include <vector>

#include "async/task.h"

namespace {

using async::test_support::make_runtime;

TEST(Channel, keeps_order_and_ends_when_the_last_sender_goes) {
  auto [tx, rx] = async::channel<int>();
  {
    auto copy = tx;
    EXPECT_TRUE(copy.send(1));
    EXPECT_TRUE(tx.send(2));
  }
  EXPECT_FALSE(rx.finished()) << "one sender is still alive";
  { auto gone = std::move(tx); }
  EXPECT_EQ(rx.try_receive(), 1);
  EXPECT_EQ(rx.try_receive(), 2);
  EXPECT_EQ(rx.try_receive(), std::nullopt);
  EXPECT_TRUE(rx.finished());
}

TEST(Channel, a_coroutine_receives_what_other_threads_send) {
  auto runtime = make_runtime("test-channel");
  auto [tx, rx] = async::channel<std::string>();
  // The receiver is a parameter, so it lives in the coroutine's frame; a capture would die with
  // the temporary lambda while the coroutine still ran.
  auto reader = async::spawn(
      runtime, [](async::Receiver<std::string> rx) -> asio::awaitable<std::vector<std::string>> {
        std::vector<std::string> seen;
        // The loop ends on an empty value, which needs the only sender gone: `tx` moves into the
        // producer's lambda and dies with that thread.
        while (auto value = co_await rx.receive())
          seen.push_back(*value);
        co_return seen;
      }(std::move(rx)));
  std::thread producer([tx = std::move(tx)] {
    for (int i = 0; i < 100; ++i)
      tx.send(std::to_string(i));
  });
  producer.join();
  auto seen = reader.wait();
  ASSERT_TRUE(seen);
  ASSERT_EQ(seen->size(), 100u);
  EXPECT_EQ(seen->front(), "0");
  EXPECT_EQ(seen->back(), "99");
}

TEST(Channel, sends_fail_once_the_receiver_is_gone) {
  auto [tx, rx] = async::channel<int>();
  { auto gone = std::move(rx); }
  EXPECT_FALSE(tx.send(1));
  EXPECT_TRUE(tx.closed());
}

TEST(Channel, cancelling_a_receive_leaves_later_values_receivable) {
  auto runtime = make_runtime("test-channel-cancel");
  auto [tx, rx] = async::channel<int>();
  // Shared because the receiver must outlive the cancelled task to be used by the second one.
  auto shared = std::make_shared<async::Receiver<int>>(std::move(rx));
  auto waiting = async::spawn(runtime, [](auto rx) -> asio::awaitable<std::optional<int>> {
    co_return co_await rx->receive();
  }(shared));
  // Gives the coroutine time to suspend in `receive`, so the cancellation meets a waiting receive.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  waiting.cancel();
  auto cancelled = waiting.wait();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind, async::TaskError::Kind::cancelled);
  auto again = async::spawn(runtime, [](auto rx) -> asio::awaitable<std::optional<int>> {
    co_return co_await rx->receive();
  }(shared));
  // The second receive may or may not have started by now; the value must reach it either way.
  tx.send(5);
  auto received = again.wait();
  ASSERT_TRUE(received);
  // Two layers: `received` tells whether the task succeeded, the optional inside whether a value
  // came.
  EXPECT_EQ(*received, std::optional<int>(5));
}

}  // namespace
