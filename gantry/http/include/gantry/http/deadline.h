// The stall time-out race of a streamed model call.
//
// The driver never awaits a streamed call's request, or the next record of its reply, directly:
// it races each against the stall time-out. With a `ReplyProgress` the time-out counts from the
// body's latest chunk, so a reply that keeps sending never times out however long it lasts, and
// time the caller spends between two waits counts toward the stall. Without one the deadline is
// fixed when the race starts. A time-out above 2,147,483,647 ms, or none, means no deadline.
//
// The raced operation runs as a child task on the caller's executor; if the deadline passes it
// is cancelled and awaited before the race returns. The operation wins whenever it has finished
// by the time the deadline is looked at, even if the timer has also expired. A stream's `next()`
// must hold its own references to the stream (as `RecordStream::next` does), so that cancelling
// it leaves the stream whole.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <asio/awaitable.hpp>
#include <asio/this_coro.hpp>

#include "async/task.h"
#include "gantry/http/model_call.h"

namespace gantry_http {

// The race's own failure: it carries the configured time-out, not the measured silence.
struct StallTimeout {
  std::chrono::nanoseconds timeout;
  bool operator==(const StallTimeout&) const = default;
};

inline constexpr std::chrono::milliseconds longest_stall_timeout{2'147'483'647};

// A deadline too far ahead for the clock is taken as this far ahead instead.
inline constexpr std::chrono::seconds overflow_deadline{946'080'000};  // 30 years

// `now + remaining`, or `now` plus 30 years when that instant does not fit the clock.
inline std::chrono::steady_clock::time_point deadline_after(
    std::chrono::steady_clock::time_point now, std::chrono::steady_clock::duration remaining) {
  using Clock = std::chrono::steady_clock;
  if (remaining <= Clock::time_point::max() - now) return now + remaining;
  const auto capped = std::chrono::duration_cast<Clock::duration>(overflow_deadline);
  if (capped <= Clock::time_point::max() - now) return now + capped;
  return Clock::time_point::max();
}

// A duration in seconds as the shortest decimal text: 90 s is "90", 1.5 s is "1.5".
std::string seconds_text(std::chrono::nanoseconds duration);

namespace detail {

inline std::chrono::steady_clock::duration race_idle(const ReplyProgress* progress,
                                                     std::chrono::steady_clock::time_point now) {
  return progress ? progress->idle(now) : std::chrono::steady_clock::duration::zero();
}

template <class T>
asio::awaitable<std::expected<T, StallTimeout>> race(
    std::chrono::nanoseconds timeout, asio::awaitable<T> operation,
    std::shared_ptr<const ReplyProgress> progress) {
  using Clock = std::chrono::steady_clock;
  auto executor = co_await asio::this_coro::executor;
  auto child = async::spawn(executor, std::move(operation));
  const auto limit = std::chrono::duration_cast<Clock::duration>(timeout);
  auto idle = race_idle(progress.get(), Clock::now());
  auto deadline =
      deadline_after(Clock::now(), limit > idle ? limit - idle : Clock::duration::zero());
  for (;;) {
    auto wait = child.wait_until(deadline);
    const bool ended = co_await std::move(wait);
    if (!ended) {
      idle = progress ? progress->idle(Clock::now()) : limit;
      if (idle < limit) {
        deadline = deadline_after(Clock::now(), limit - idle);
        continue;
      }
      child.cancel();
      auto drain = child.wait_until(Clock::time_point::max());
      co_await std::move(drain);
      // The operation may have finished while the deadline was being looked at.
      if (auto late = child.try_take(); late && *late) co_return std::move(**late);
      co_return std::unexpected(StallTimeout{timeout});
    }
    auto result = child.try_take();
    if (!result) throw std::logic_error("a finished race child had no result");
    if (!*result) throw std::runtime_error(result->error().what);
    co_return std::move(**result);
  }
}

}  // namespace detail

template <class T>
asio::awaitable<std::expected<T, StallTimeout>> select_with_timeout(
    std::optional<std::chrono::nanoseconds> timeout, asio::awaitable<T> operation,
    std::shared_ptr<const ReplyProgress> progress = nullptr) {
  if (!timeout || *timeout > longest_stall_timeout) {
    auto value = co_await std::move(operation);
    co_return value;
  }
  auto raced = detail::race<T>(*timeout, std::move(operation), std::move(progress));
  co_return co_await std::move(raced);
}

// Races `stream.next()`; the stream stays the caller's.
template <class Stream>
auto select_with_timeout_stream(std::optional<std::chrono::nanoseconds> timeout, Stream& stream,
                                std::shared_ptr<const ReplyProgress> progress)
    -> asio::awaitable<std::expected<typename decltype(stream.next())::value_type, StallTimeout>> {
  using Item = typename decltype(stream.next())::value_type;
  auto next = stream.next();
  auto raced = select_with_timeout<Item>(timeout, std::move(next), std::move(progress));
  co_return co_await std::move(raced);
}

}  // namespace gantry_http
