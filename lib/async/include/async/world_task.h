// World tasks (lib/ecs) whose work runs as coroutines on a runtime.
//
//   ecs::Task<Reply> call = async::world_task(runtime, send(request));   // polled from frames
//   auto feed = async::world_stream<Seen>(runtime, [](ecs::Sender<Seen> out) {
//     return watch_folder(std::move(out));                              // sends until it ends
//   });
//   while (auto seen = feed.receiver.try_recv()) apply(*seen);
//
// A pool job holds its thread until it returns; these hold none. The coroutine finishes the world
// task through its completer with its value or its exception, and cancelling or dropping the world
// task cancels the coroutine (terminal cancellation: the operation it awaits ends with
// operation_aborted and the coroutine unwinds), after which the task's Cancellation completes.
// A stream is a channel the coroutine sends into plus the task of that coroutine: dropping the
// receiver makes further sends fail, dropping the task stops the coroutine, and the channel
// reads as closed once the coroutine has ended and every value was taken.
//
// This header joins lib/async and lib/ecs; link `corvella_async_ecs` to use it.
#pragma once

#include <exception>
#include <stop_token>
#include <type_traits>
#include <utility>

#include <asio/awaitable.hpp>

#include "async/task.h"
#include "ecs/task.h"

namespace async {

namespace detail {

template <class T>
asio::awaitable<void> complete_world_task(ecs::TaskCompleter<T> completer, asio::awaitable<T> op) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(op);
      completer.complete();
    } else {
      T value = co_await std::move(op);
      completer.complete(std::move(value));
    }
  } catch (...) {
    completer.fail(std::current_exception());
  }
}

}  // namespace detail

// Runs `op` on `runtime` as the work of a world task.
template <class T>
ecs::Task<T> world_task(const RuntimeHandle& runtime, asio::awaitable<T> op) {
  auto [task, completer] = ecs::completable_task<T>();
  const std::stop_token stop = completer.stop_token();
  auto work = detail::complete_world_task<T>(std::move(completer), std::move(op));
  spawn<void>(runtime, std::move(work), stop).detach();
  return std::move(task);
}

template <class T>
struct WorldStream {
  ecs::Receiver<T> receiver;  // the values, in the order sent
  ecs::Task<void> pump;       // the sending coroutine; dropping it stops the coroutine
};

// Runs `pump(sender)` (a callable returning asio::awaitable<void>) on `runtime`; it should end
// when its source ends or a send fails.
template <class T, class Pump>
WorldStream<T> world_stream(const RuntimeHandle& runtime, Pump pump) {
  auto [sender, receiver] = ecs::channel<T>();
  asio::awaitable<void> op = pump(std::move(sender));
  ecs::Task<void> task = world_task<void>(runtime, std::move(op));
  return WorldStream<T>{std::move(receiver), std::move(task)};
}

}  // namespace async
