// The one wait of a channel's receiving end, shared by the channel kinds.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/error.hpp>
#include <asio/use_awaitable.hpp>

#include "async/completion.h"

namespace async::detail {

// Awaits the next value a channel's state hands its waiter: the state has a `mutex`, one
// `waiter` completion with its `waiter_id`, and `take_waiter_if_ready(out)`, which (under the
// lock) gives back the waiter once a value or the end is there. A cancelled wait finishes with
// asio's operation_aborted and leaves the state's values as they were.
template <class T, class State>
asio::awaitable<std::optional<T>> receive_from(std::shared_ptr<State> state) {
  return initiate<asio::error_code, std::optional<T>>(
      asio::use_awaitable,
      [state = std::move(state)](Completion<asio::error_code, std::optional<T>> done,
                                 asio::cancellation_slot slot) mutable {
        std::optional<T> out;
        std::unique_lock lock(state->mutex);
        state->waiter = std::move(done);
        const auto id = ++state->waiter_id;
        auto ready = state->take_waiter_if_ready(out);
        // The slot is set before the lock lets the waiter be seen: from then on a sender on another
        // thread may finish it, and the coroutine that resumes may already use its slot again.
        if (!ready && slot.is_connected()) {
          slot.assign([weak = std::weak_ptr(state), id](asio::cancellation_type) {
            auto state = weak.lock();
            if (!state) return;
            Completion<asio::error_code, std::optional<T>> waiter;
            {
              std::lock_guard lock(state->mutex);
              if (state->waiter_id != id || !state->waiter) return;
              waiter = std::move(state->waiter);
            }
            waiter(asio::error::operation_aborted, std::nullopt);
          });
        }
        lock.unlock();
        if (ready) ready({}, std::move(out));
      });
}

}  // namespace async::detail
