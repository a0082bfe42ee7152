// The coroutines waiting for a moment of a shared object: its end, its close, a flag raised.
//
// The list sits in the object beside the state the moment depends on and is guarded by the
// object's own mutex, so that one lock decides whether a wait has to wait and whom a change
// wakes:
//
//   struct State {
//     std::mutex mutex;
//     bool closed = false;
//     async::WaiterList waiters{mutex};
//   };
//
//   // in a coroutine: returns once `closed` holds (at once when it does already)
//   auto closing = state->waiters.wait(state, [s = state.get()] { return s->closed; });
//   co_await std::move(closing);
//
//   // on any thread: the waiters are taken under the lock and finished after it
//   async::WaiterList::Taken woken;
//   {
//     std::lock_guard lock(state->mutex);
//     state->closed = true;
//     woken = state->waiters.take_all();
//   }
//   woken.finish();
//
// A wait whose coroutine is cancelled leaves the list and finishes with asio's
// operation_aborted (an awaited wait throws it). Waiters still in the list when the object goes
// are dropped unfinished, and their coroutines with them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/error_code.hpp>

namespace async {

class WaiterList {
 public:
  // Finishes one waiter: no error when its moment came, else why it did not wait to the end.
  using Finish = std::move_only_function<void(asio::error_code)>;
  // Whether the moment has come; asked with the mutex held.
  using Ready = std::move_only_function<bool()>;

  // Waiters taken out of the list together, finished once the lock is let go.
  class Taken {
   public:
    bool empty() const { return waiters_.empty(); }
    // Finishes each, in the order they began to wait; the batch is empty afterwards.
    void finish(asio::error_code ec = {});

   private:
    friend class WaiterList;
    std::vector<std::pair<std::uint64_t, Finish>> waiters_;
  };

  // `mutex` guards the list; it lives in the same object.
  explicit WaiterList(std::mutex& mutex) : mutex_(&mutex) {}
  WaiterList(const WaiterList&) = delete;
  WaiterList& operator=(const WaiterList&) = delete;

  // Waits until `ready` holds. The wait keeps `owner`, the object that holds this list and its
  // mutex, alive until it ends.
  asio::awaitable<void> wait(std::shared_ptr<void> owner, Ready ready);
  // The same, but `owner` is held only weakly, so that a waiter does not keep alive an object
  // that may never reach its moment; an owner that is gone by the time the wait starts counts as
  // the moment having come.
  asio::awaitable<void> wait_weakly(std::weak_ptr<void> owner, Ready ready);

  // Adds a waiter, with the mutex held. `slot`, the waiting coroutine's cancellation slot, is
  // given its handler here, before the lock lets the waiter be seen: once it is seen, another
  // thread may finish it, and the coroutine that resumes may already use its slot again. The
  // handler holds `owner` weakly. Returns the waiter's id, for `finish_one`.
  std::uint64_t add(std::weak_ptr<void> owner, Finish finish, asio::cancellation_slot slot);

  // With the mutex held: every waiter, taken out to be finished after the lock is let go.
  Taken take_all();
  // How many wait now; with the mutex held.
  std::size_t size() const { return waiters_.size(); }

  // Takes the waiter `id` out under the mutex (without it held) and finishes it with `ec`; false
  // when it had already left the list.
  bool finish_one(std::uint64_t id, asio::error_code ec);

 private:
  // The wait of both kinds: the owner `held` is kept until the wait ends, or else `weak` reaches
  // it.
  asio::awaitable<void> begin_wait(std::shared_ptr<void> held, std::weak_ptr<void> weak,
                                   Ready ready);

  std::mutex* mutex_;
  std::uint64_t next_id_ = 0;
  std::vector<std::pair<std::uint64_t, Finish>> waiters_;
};

}  // namespace async
