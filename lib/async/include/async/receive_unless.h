// A channel's next value raced against another wait, without losing the value.
//
//   auto got = co_await async::receive_unless(rx, idle_work());
//   if (!got) ...        // the other wait ended first and the receive took nothing
//   else if (!*got) ...  // the channel closed
//   else use(**got);
//
// A receive that loses a race (`||`) is cancelled, but a value sent just before the cancellation
// is already handed to it: `||` would drop that value with the loser's result. Here it is what
// comes back, whichever wait ended first.
#pragma once

#include <exception>
#include <optional>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "async/channel.h"

namespace async {

template <class T>
asio::awaitable<std::optional<std::optional<T>>> receive_unless(Receiver<T>& receiver,
                                                                asio::awaitable<void> other) {
  auto executor = co_await asio::this_coro::executor;
  auto [order, received_error, received, other_error] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(executor, receiver.receive(), asio::experimental::deferred),
          asio::co_spawn(executor, std::move(other), asio::experimental::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  if (!received_error) co_return std::optional<std::optional<T>>(std::move(received));
  // The receive failed: by its cancellation when the other wait ended first, else on its own.
  if (order[0] == 0) std::rethrow_exception(received_error);
  if (other_error) std::rethrow_exception(other_error);
  co_return std::nullopt;
}

}  // namespace async
