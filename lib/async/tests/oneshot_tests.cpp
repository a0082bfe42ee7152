/*
 * Checks a channel that carries at most one value from a sender to a receiver, which a coroutine
 * can await and a plain thread can poll or block on. Sending uses up the sender and leaves the
 * value in a slot until a read takes it. If either end goes before that, the exchange is over: the
 * reader gets nullopt, or the sender gets false and the value is destroyed.
 */
#include "async/oneshot.h"

#include <gtest/gtest.h>

#include "runtime_support.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "async/task.h"

namespace {

using async::test_support::make_runtime;

TEST(Oneshot, carries_one_value_to_a_waiting_coroutine) {
  auto runtime = make_runtime("test-oneshot");
  auto [tx, rx] = async::oneshot<std::string>();
  // The receiver is passed as a parameter rather than captured: parameters live in the coroutine
  // frame, while the lambda object is gone once this statement ends.
  auto reader = async::spawn(
      runtime,
      [](async::OneshotReceiver<std::string> rx) -> asio::awaitable<std::optional<std::string>> {
        co_return co_await rx.receive();
      }(std::move(rx)));
  std::thread producer([tx = std::move(tx)]() mutable { EXPECT_TRUE(std::move(tx).send("done")); });
  producer.join();
  auto got = reader.wait();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, std::optional<std::string>("done"));
}

TEST(Oneshot, a_sender_dropped_without_sending_closes_the_channel) {
  auto runtime = make_runtime("test-oneshot");
  auto [tx, rx] = async::oneshot<int>();
  auto reader = async::spawn(
      runtime, [](async::OneshotReceiver<int> rx) -> asio::awaitable<std::optional<int>> {
        co_return co_await rx.receive();
      }(std::move(rx)));
  // The empty lambda owns the sender, so the sender dies with the thread and without a send.
  std::thread dropper([tx = std::move(tx)] {});
  dropper.join();
  auto got = reader.wait();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, std::nullopt);
}

TEST(Oneshot, a_value_sent_after_the_receiver_went_is_dropped) {
  auto value = std::make_shared<int>(7);
  std::weak_ptr<int> watch = value;
  auto [tx, rx] = async::oneshot<std::shared_ptr<int>>();
  EXPECT_FALSE(tx.closed());
  { auto gone = std::move(rx); }
  EXPECT_TRUE(tx.closed());
  // Moving value in leaves the test no strong reference of its own, so watch shows whether the
  // channel kept one.
  EXPECT_FALSE(std::move(tx).send(std::move(value)));
  EXPECT_TRUE(watch.expired()) << "nobody can take the value, so nothing keeps it";
}

TEST(Oneshot, a_value_waiting_in_the_slot_goes_with_the_receiver) {
  auto value = std::make_shared<int>(7);
  std::weak_ptr<int> watch = value;
  {
    auto [tx, rx] = async::oneshot<std::shared_ptr<int>>();
    EXPECT_TRUE(std::move(tx).send(std::move(value)));
    EXPECT_FALSE(watch.expired());
  }
  EXPECT_TRUE(watch.expired());
}

TEST(Oneshot, polling_and_blocking_reads) {
  auto [tx, rx] = async::oneshot<int>();
  EXPECT_EQ(rx.try_receive(), std::nullopt);
  EXPECT_FALSE(rx.finished());
  // Nothing has been sent yet, so nullopt means the millisecond ran out; finished() tells this
  // apart from a value already taken.
  EXPECT_EQ(rx.wait_for(std::chrono::milliseconds(1)), std::nullopt);
  EXPECT_FALSE(rx.finished()) << "a timed-out wait leaves the slot open";
  std::thread producer([tx = std::move(tx)]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::move(tx).send(3);
  });
  EXPECT_EQ(rx.wait(), 3);
  producer.join();
  EXPECT_TRUE(rx.finished());
  EXPECT_EQ(rx.try_receive(), std::nullopt) << "the one value is taken once";
}

TEST(Oneshot, a_cancelled_wait_leaves_the_value_for_the_next_read) {
  auto runtime = make_runtime("test-oneshot");
  auto [tx, rx] = async::oneshot<int>();
  // Shared so that the receiver outlives the cancelled coroutine and can be read again from the
  // test's thread.
  auto shared_rx = std::make_shared<async::OneshotReceiver<int>>(std::move(rx));
  auto waiting = async::spawn(
      runtime,
      [](std::shared_ptr<async::OneshotReceiver<int>> rx) -> asio::awaitable<std::optional<int>> {
        co_return co_await rx->receive();
      }(shared_rx));
  // Gives the coroutine time to reach receive(), so that the cancel meets a wait in progress.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  waiting.cancel();
  EXPECT_FALSE(waiting.wait()) << "the cancelled wait ends without a value";
  std::move(tx).send(9);
  EXPECT_EQ(shared_rx->wait(), 9);
}

}  // namespace
