// The asynchronous read of a check cache, for a session step that needs its agent program now:
//
//   auto program = co_await agent_check_await(cache);   // on a harness loop's runtime
//
// A fresh successful answer is given at once. Otherwise the check runs on a thread of its own,
// so that the runtime goes on with its other work meanwhile; its answer is stored and given. A
// check that throws stores nothing and gives a failure text made from what it threw.
#pragma once

#include <chrono>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <asio/awaitable.hpp>

#include "agent/harness/check_cache.h"
#include "agent/harness/transport/cli/check_stop.h"
#include "async/oneshot.h"
#include "async/runtime.h"
#include "async/timer.h"

namespace corvella::agent::harness {

namespace detail {
// Starts `body` on a detached thread named "corvella-blocking"; false when none can be made.
bool start_blocking_thread(std::function<void()> body);
std::string failed_check_text(std::exception_ptr failure);
inline constexpr std::string_view check_not_started_text =
    "the agent program's check couldn't be started";
}  // namespace detail

template <class Program>
asio::awaitable<typename CheckCache<Program>::Result> agent_check_await(
    CheckCache<Program>& cache) {
  using Result = typename CheckCache<Program>::Result;
  if (std::optional<Program> fresh = agent_check_get(cache)) co_return Result(std::move(*fresh));
  auto [reply, answer] = async::oneshot<Result>();
  // The sender is shared so the body stays copyable; it is used once. The cache lives for the
  // process, so the thread may outlive a caller that stops waiting.
  auto sender = std::make_shared<async::OneshotSender<Result>>(std::move(reply));
  // The answer wakes the waiter on its runtime, which may then finish and let the runtime go
  // while the send is still signalling it: the thread holds the runtime until its send returns.
  const bool started = detail::start_blocking_thread([&cache, sender,
                                                      runtime = async::current_runtime()] {
    std::optional<Result> result;
    try {
      result = cache.check();
    } catch (...) {
      std::move(*sender).send(std::unexpected(detail::failed_check_text(std::current_exception())));
      return;
    }
    agent_check_set(cache, *result);
    std::move(*sender).send(std::move(*result));
  });
  if (!started) co_return std::unexpected(std::string(detail::check_not_started_text));
  std::optional<Result> got = co_await answer.receive();
  if (!got) co_return std::unexpected(std::string(detail::check_not_started_text));
  co_return std::move(*got);
}

// How often `agent_check_await_unless_stopped` looks at its check and at the stop.
inline constexpr std::chrono::milliseconds check_stop_poll{5};

// `agent_check_await` for a chat that may be stopped while it waits: the check runs on a thread
// of its own under a `CheckStop`, and once `was_stopped` says so every program it runs is ended
// with its group and the answer is none at once. A stopped check stores nothing: its failure
// says nothing of the program.
template <class Program>
asio::awaitable<std::optional<typename CheckCache<Program>::Result>>
agent_check_await_unless_stopped(CheckCache<Program>& cache, std::function<bool()> was_stopped) {
  using Result = typename CheckCache<Program>::Result;
  if (std::optional<Program> fresh = agent_check_get(cache)) co_return Result(std::move(*fresh));
  if (was_stopped()) co_return std::nullopt;
  struct Slot {
    std::mutex lock;
    std::optional<Result> result;
  };
  auto slot = std::make_shared<Slot>();
  auto stop = std::make_shared<transport::cli::CheckStop>();
  // The cache lives for the process, so the thread may outlive the chat that stops waiting.
  const bool started = detail::start_blocking_thread([&cache, stop, slot] {
    Result result = std::unexpected(std::string(detail::check_not_started_text));
    {
      const transport::cli::CheckStopScope scope(*stop);
      try {
        result = cache.check();
      } catch (...) {
        result = std::unexpected(detail::failed_check_text(std::current_exception()));
      }
    }
    if (!stop->ended()) agent_check_set(cache, result);
    const std::lock_guard hold(slot->lock);
    slot->result = std::move(result);
  });
  if (!started) co_return Result(std::unexpected(std::string(detail::check_not_started_text)));
  for (;;) {
    {
      const std::lock_guard hold(slot->lock);
      if (slot->result) co_return std::move(*slot->result);
    }
    if (was_stopped()) {
      stop->end();
      co_return std::nullopt;
    }
    co_await async::sleep_for(check_stop_poll);
  }
}

}  // namespace corvella::agent::harness
