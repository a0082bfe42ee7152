// The waiter list: the one place that orders a wait's cancellation slot against the lock.
#include "async/waiter_list.h"

#include <algorithm>

#include <asio/error.hpp>
#include <asio/use_awaitable.hpp>

#include "async/completion.h"

namespace async {

void WaiterList::Taken::finish(asio::error_code ec) {
  auto waiters = std::exchange(waiters_, {});
  for (auto& [id, finish] : waiters)
    finish(ec);
}

asio::awaitable<void> WaiterList::wait(std::shared_ptr<void> owner, Ready ready) {
  return begin_wait(std::move(owner), {}, std::move(ready));
}

asio::awaitable<void> WaiterList::wait_weakly(std::weak_ptr<void> owner, Ready ready) {
  return begin_wait(nullptr, std::move(owner), std::move(ready));
}

asio::awaitable<void> WaiterList::begin_wait(std::shared_ptr<void> held, std::weak_ptr<void> weak,
                                             Ready ready) {
  return initiate<asio::error_code>(
      asio::use_awaitable,
      [this, held = std::move(held), weak = std::move(weak), ready = std::move(ready)](
          Completion<asio::error_code> done, asio::cancellation_slot slot) mutable {
        // The list is reached only through a live owner.
        std::shared_ptr<void> locked;
        // `held` is null for a weak wait, and `locked` then keeps the owner for this call. It is
        // declared before `lock`, so the mutex is released before the owner can go.
        const std::shared_ptr<void>& owner = held ? held : (locked = weak.lock());
        if (!owner) {
          done(asio::error_code());
          return;
        }
        // The check and the `add` share one lock: a change made under this mutex is either seen by
        // `ready` or finds the waiter in the list, so no wake-up falls between them.
        std::unique_lock lock(*mutex_);
        if (ready()) {
          // Finishing may resume code that takes this same mutex, which is not recursive.
          lock.unlock();
          done(asio::error_code());
          return;
        }
        add(owner, std::move(done).release(), slot);
      });
}

std::uint64_t WaiterList::add(std::weak_ptr<void> owner, Finish finish,
                              asio::cancellation_slot slot) {
  // Ids are not reused: after waiters 0 and 1, the next is 2 even if 0 has left, so a late
  // cancellation or timeout cannot hit a newer waiter.
  const std::uint64_t id = next_id_++;
  // Set while the caller's lock still hides the waiter (see the header).
  if (slot.is_connected()) {
    // `this` is a bare pointer, usable only once `owner` has been locked; `alive` then holds the
    // list and its mutex until `finish_one` returns.
    slot.assign([owner = std::move(owner), this, id](asio::cancellation_type) {
      auto alive = owner.lock();
      if (!alive) return;
      finish_one(id, asio::error::operation_aborted);
    });
  }
  waiters_.emplace_back(id, std::move(finish));
  return id;
}

WaiterList::Taken WaiterList::take_all() {
  Taken taken;
  // Ids swapped out here are no longer found by `finish_one`, so a cancellation that comes later
  // does nothing.
  taken.waiters_.swap(waiters_);
  return taken;
}

bool WaiterList::finish_one(std::uint64_t id, asio::error_code ec) {
  Finish finish;
  {
    std::lock_guard lock(*mutex_);
    auto found = std::ranges::find(waiters_, id, &std::pair<std::uint64_t, Finish>::first);
    if (found == waiters_.end()) return false;
    // Whoever removes the entry under the mutex is the one who finishes it, so racing calls cannot
    // finish a waiter twice.
    finish = std::move(found->second);
    waiters_.erase(found);
  }
  finish(ec);
  return true;
}

}  // namespace async
