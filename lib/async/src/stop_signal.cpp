// Stop signals: the stop spreads down the tree of children outside every lock, so a waiter's
// completion or a child's stop never runs under a parent's mutex.
#include "async/stop_signal.h"

#include <algorithm>
#include <utility>

namespace async {
namespace detail {

void stop_state(const std::shared_ptr<StopState>& state) {
  std::vector<StopState::Waiter> waiters;
  std::vector<std::weak_ptr<StopState>> children;
  {
    std::lock_guard lock(state->mutex);
    if (state->stopped) return;
    state->stopped = true;
    waiters = std::move(state->waiters);
    children = std::move(state->children);
  }
  for (auto& waiter : waiters)
    waiter.completion(asio::error_code{});
  for (auto& weak : children) {
    if (auto child = weak.lock()) stop_state(child);
  }
}

}  // namespace detail

StopSignal::StopSignal() : state_(std::make_shared<detail::StopState>()) {}

void StopSignal::stop() const {
  detail::stop_state(state_);
}

bool StopSignal::stopped() const {
  std::lock_guard lock(state_->mutex);
  return state_->stopped;
}

StopSignal StopSignal::child() const {
  auto child = std::make_shared<detail::StopState>();
  std::lock_guard lock(state_->mutex);
  if (state_->stopped) {
    child->stopped = true;
    return StopSignal(std::move(child));
  }
  // Children that are gone are swept here, so a long-lived server that makes a child per
  // connection keeps a list as long as its live connections.
  std::erase_if(state_->children, [](const auto& weak) { return weak.expired(); });
  state_->children.push_back(child);
  return StopSignal(std::move(child));
}

asio::awaitable<void> StopSignal::wait() const {
  return initiate<asio::error_code>(
      asio::use_awaitable,
      [state = state_](Completion<asio::error_code> done, asio::cancellation_slot slot) mutable {
        std::unique_lock lock(state->mutex);
        if (state->stopped) {
          lock.unlock();
          done(asio::error_code{});
          return;
        }
        const auto id = ++state->next_waiter;
        state->waiters.push_back({id, std::move(done)});
        // The slot is set before the lock lets the waiter be seen: from then on another thread may
        // finish it, and the coroutine that resumes may already use its slot again.
        if (slot.is_connected()) {
          slot.assign([weak = std::weak_ptr(state), id](asio::cancellation_type) {
            auto state = weak.lock();
            if (!state) return;
            Completion<asio::error_code> waiter;
            {
              std::lock_guard lock(state->mutex);
              auto found = std::find_if(state->waiters.begin(), state->waiters.end(),
                                        [id](const auto& w) { return w.id == id; });
              if (found == state->waiters.end()) return;
              waiter = std::move(found->completion);
              state->waiters.erase(found);
            }
            waiter(asio::error::operation_aborted);
          });
        }
      });
}

}  // namespace async
