// Timers for coroutines on a runtime: a wait that ends at a time or after a while, and ends
// early (throwing asio's operation_aborted) when the waiting coroutine is cancelled.
#pragma once

#include <chrono>

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace async {

inline asio::awaitable<void> sleep_until(std::chrono::steady_clock::time_point when) {
  asio::steady_timer timer(co_await asio::this_coro::executor, when);
  co_await timer.async_wait(asio::use_awaitable);
}

inline asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration) {
  auto until = sleep_until(std::chrono::steady_clock::now() + duration);
  co_await std::move(until);
}

}  // namespace async
