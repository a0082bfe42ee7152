/*
 * Checks a tree of stop flags, where stopping a signal stops everything below it and nothing
 * above. Copies of a signal share one state and stop nothing when dropped, while a guard stops its
 * signal when it ends. Coroutines on a one-thread runtime wait on signals that the test's thread
 * or a helper thread stops, and a wait can also end by cancelling its task.
 */
#include "async/stop_signal.h"

#include <gtest/gtest.h>

#include "runtime_support.h"

#include <chrono>
#include <thread>
#include <vector>

#include "async/task.h"

namespace {

using async::StopSignal;
using async::test_support::make_runtime;

// Reads the flag after the wait, so true shows it was already set when the coroutine resumed. A
// cancelled wait does not get as far as the return.
asio::awaitable<bool> wait_for_stop(StopSignal signal) {
  co_await signal.wait();
  co_return signal.stopped();
}

TEST(StopSignal, stopping_a_signal_stops_its_children_and_theirs_but_not_its_parent) {
  StopSignal root;
  StopSignal child = root.child();
  StopSignal grandchild = child.child();
  StopSignal sibling = root.child();

  child.stop();
  EXPECT_TRUE(child.stopped());
  EXPECT_TRUE(grandchild.stopped());
  EXPECT_FALSE(root.stopped()) << "a child never stops its parent";
  EXPECT_FALSE(sibling.stopped());

  root.stop();
  EXPECT_TRUE(sibling.stopped());
  root.stop();  // a second stop does nothing
  EXPECT_TRUE(root.stopped());
}

TEST(StopSignal, a_child_of_a_stopped_signal_starts_stopped) {
  StopSignal root;
  root.stop();
  EXPECT_TRUE(root.child().stopped());
  EXPECT_TRUE(root.child().child().stopped());
}

TEST(StopSignal, dropping_a_handle_stops_nothing_and_a_guard_stops_on_its_end) {
  StopSignal root;
  StopSignal child = root.child();
  { StopSignal copy = root; }
  EXPECT_FALSE(root.stopped());

  // Held in an optional so that reset() can destroy the moved-from guard alone, while moved still
  // carries the duty to stop root.
  std::optional<async::StopGuard> guard(root.guard());
  async::StopGuard moved = std::move(*guard);
  guard.reset();
  EXPECT_FALSE(root.stopped()) << "a moved-from guard is not armed";
  { auto gone = std::move(moved); }
  EXPECT_TRUE(root.stopped());
  EXPECT_TRUE(child.stopped());
}

TEST(StopSignal, a_reassigned_guard_stops_the_signal_it_held) {
  StopSignal first;
  StopSignal second;
  async::StopGuard guard = first.guard();
  // Letting go of first is what stops it; second stays unstopped because the temporary guard is
  // disarmed by the move before it dies.
  guard = second.guard();
  EXPECT_TRUE(first.stopped());
  EXPECT_FALSE(second.stopped());
}

TEST(StopSignal, a_waiting_coroutine_resumes_when_a_parent_stops_from_another_thread) {
  auto runtime = make_runtime("test-stop");
  StopSignal root;
  std::vector<async::Task<bool>> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.push_back(async::spawn(runtime, wait_for_stop(root.child())));
  // Lets the coroutines reach their waits, since an earlier stop would only exercise the path of a
  // signal already stopped.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (auto& waiter : waiters)
    EXPECT_FALSE(waiter.ready());
  std::thread stopper([root] { root.stop(); });
  stopper.join();
  for (auto& waiter : waiters) {
    auto stopped = waiter.wait();
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(*stopped);
  }
}

TEST(StopSignal, waiting_on_a_stopped_signal_returns_at_once) {
  auto runtime = make_runtime("test-stop");
  StopSignal signal;
  signal.stop();
  // Nobody stops the signal later, so a wait that missed the flag already set would block here for
  // good.
  auto waited = async::spawn(runtime, wait_for_stop(signal)).wait();
  ASSERT_TRUE(waited);
  EXPECT_TRUE(*waited);
}

TEST(StopSignal, a_cancelled_wait_ends_without_the_signal_stopping) {
  auto runtime = make_runtime("test-stop");
  StopSignal signal;
  auto waiter = async::spawn(runtime, wait_for_stop(signal));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  waiter.cancel();
  auto result = waiter.wait();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, async::TaskError::Kind::cancelled);
  EXPECT_FALSE(signal.stopped());
  signal.stop();  // the cancelled waiter is gone; nothing is left to resume
}

// The waiter holds the only handle of the child it waits on: the wait must keep the child, or
// the parent's stop would find it gone and never resume the waiter.
asio::awaitable<bool> wait_letting_go(StopSignal signal) {
  auto op = signal.wait();
  // Drops the coroutine's own handle after the wait is made but before it is awaited, so from here
  // on only op can keep the child.
  signal = StopSignal();
  co_await std::move(op);
  co_return true;
}

TEST(StopSignal, a_wait_on_a_child_nobody_else_holds_resumes_when_its_parent_stops) {
  auto runtime = make_runtime("test-stop");
  StopSignal root;
  auto waiter = async::spawn(runtime, wait_letting_go(root.child()));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(waiter.ready());
  root.stop();
  // Polls with a limit instead of calling wait() straight away, so a lost waiter fails the test
  // after five seconds rather than hanging it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!waiter.ready() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(waiter.ready()) << "the waiter was lost with its child";
  auto stopped = waiter.wait();
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(*stopped);
}

// A child may be made before, during or after the stop: an early one must be reached by it, a late
// one must start stopped. The join completes the stop before the flags are checked.
TEST(StopSignal, children_made_while_the_parent_stops_on_another_thread_all_end_stopped) {
  for (int round = 0; round < 50; ++round) {
    StopSignal root;
    std::vector<StopSignal> children;
    std::thread stopper([root] { root.stop(); });
    for (int i = 0; i < 20; ++i)
      children.push_back(root.child());
    stopper.join();
    for (const auto& child : children)
      ASSERT_TRUE(child.stopped());
  }
}

}  // namespace
