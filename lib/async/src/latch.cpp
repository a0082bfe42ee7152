// The latch: its flag and its waiters behind one mutex, so that a wait either sees the flag set
// or is in the list that `set` takes.
#include "async/latch.h"

#include <mutex>

#include "async/waiter_list.h"

namespace async {

struct Latch::State {
  std::mutex mutex;
  bool set = false;
  WaiterList waiters{mutex};
};

Latch::Latch() : state_(std::make_shared<State>()) {}

bool Latch::set() const {
  WaiterList::Taken woken;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->set) return false;
    state_->set = true;
    woken = state_->waiters.take_all();
  }
  woken.finish();
  return true;
}

bool Latch::is_set() const {
  std::lock_guard lock(state_->mutex);
  return state_->set;
}

asio::awaitable<void> Latch::wait() const {
  return state_->waiters.wait(state_, [state = state_.get()] { return state->set; });
}

asio::awaitable<void> Latch::wait_keeping(std::shared_ptr<void> holder) const {
  // `holder` holds this handle, and so the state, until the wait ends.
  return state_->waiters.wait(std::move(holder), [state = state_.get()] { return state->set; });
}

asio::awaitable<void> Latch::wait_weakly() const {
  return state_->waiters.wait_weakly(state_, [state = state_.get()] { return state->set; });
}

}  // namespace async
