// The race's outcomes under short time-outs; the tests assert which side won, never how long
// anything took.
#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>

#include "fake_client.h"
#include "gantry/http/deadline.h"

namespace gantry_http {
namespace {

using namespace std::chrono_literals;
using testing::run;

asio::awaitable<int> ready_now() {
  co_return 7;
}

asio::awaitable<int> after(std::chrono::milliseconds delay) {
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  co_await timer.async_wait(asio::use_awaitable);
  co_return 1;
}

TEST(SelectWithTimeout, an_operation_ready_at_once_wins_even_a_zero_timeout) {
  auto result = run(select_with_timeout<int>(0ns, ready_now()));
  EXPECT_EQ(result, 7);
}

TEST(SelectWithTimeout, a_silent_operation_ends_with_the_configured_timeout) {
  auto result = run(select_with_timeout<int>(20ms, after(1h)));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().timeout, 20ms);
  auto zero = run(select_with_timeout<int>(0ns, after(1h)));
  EXPECT_FALSE(zero);
}

TEST(SelectWithTimeout, no_or_overlong_timeouts_wait_as_long_as_the_operation) {
  EXPECT_EQ(run(select_with_timeout<int>(std::nullopt, after(30ms))), 1);
  EXPECT_EQ(run(select_with_timeout<int>(longest_stall_timeout + 1ms, after(30ms))), 1);
  EXPECT_EQ(run(select_with_timeout<int>(longest_stall_timeout, after(30ms))), 1);
}

// Sends a chunk into the progress record every `every`, `count` times, then finishes.
asio::awaitable<int> trickle(std::shared_ptr<ReplyProgress> progress,
                             std::chrono::milliseconds every, int count) {
  for (int i = 0; i < count; ++i) {
    asio::steady_timer timer(co_await asio::this_coro::executor, every);
    co_await timer.async_wait(asio::use_awaitable);
    progress->record_chunk();
  }
  co_return count;
}

TEST(SelectWithTimeout, progress_keeps_a_long_reply_alive) {
  auto progress = std::make_shared<ReplyProgress>();
  // 8 chunks 10 ms apart take far longer than the 60 ms time-out, which never lapses.
  auto result = run(select_with_timeout<int>(60ms, trickle(progress, 10ms, 8), progress));
  EXPECT_EQ(result, 8);
}

TEST(SelectWithTimeout, without_progress_moving_bytes_do_not_help) {
  auto progress = std::make_shared<ReplyProgress>();
  auto result = run(select_with_timeout<int>(30ms, trickle(progress, 5ms, 40)));
  EXPECT_FALSE(result);
}

// A stream whose next item comes after a delay; counts the items it gave.
struct SlowStream {
  std::shared_ptr<int> given = std::make_shared<int>(0);
  std::chrono::milliseconds delay;
  asio::awaitable<std::optional<int>> next() { return produce(given, delay); }
  static asio::awaitable<std::optional<int>> produce(std::shared_ptr<int> given,
                                                     std::chrono::milliseconds delay) {
    asio::steady_timer timer(co_await asio::this_coro::executor, delay);
    co_await timer.async_wait(asio::use_awaitable);
    co_return ++*given;
  }
};

TEST(SelectWithTimeoutStream, a_timed_out_wait_leaves_the_stream_to_its_owner) {
  SlowStream stream{std::make_shared<int>(0), 1h};
  auto timed_out = run(select_with_timeout_stream(10ms, stream, nullptr));
  ASSERT_FALSE(timed_out);
  stream.delay = 1ms;
  auto item = run(select_with_timeout_stream(1s, stream, nullptr));
  ASSERT_TRUE(item);
  EXPECT_EQ(**item, 1) << "the cancelled wait produced nothing";
}

TEST(SecondsText, is_the_shortest_decimal) {
  EXPECT_EQ(seconds_text(90s), "90");
  EXPECT_EQ(seconds_text(1500ms), "1.5");
  EXPECT_EQ(seconds_text(300s), "300");
  EXPECT_EQ(seconds_text(1ns), "0.000000001");
  EXPECT_EQ(seconds_text(0ns), "0");
}

TEST(DeadlineAfter, an_instant_past_the_clock_becomes_thirty_years_ahead) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point now = Clock::time_point{} + std::chrono::seconds(1);
  EXPECT_EQ(deadline_after(now, std::chrono::seconds(5)), now + std::chrono::seconds(5));
  EXPECT_EQ(deadline_after(now, Clock::duration::max()), now + overflow_deadline);
  const auto late = Clock::time_point::max() - std::chrono::seconds(1);
  EXPECT_EQ(deadline_after(late, std::chrono::hours(1)), Clock::time_point::max());
}

}  // namespace
}  // namespace gantry_http
