// Stop signals: the stop spreads down the tree of children outside every lock, so a waiter's
// completion or a child's stop never runs under a parent's mutex.
#include "async/stop_signal.h"

#include <algorithm>
#include <utility>

namespace async {
namespace detail {

void stop_state(const std::shared_ptr<StopState>& state) {
  WaiterList::Taken waiters;
  std::vector<std::weak_ptr<StopState>> children;
  {
    std::lock_guard lock(state->mutex);
    if (state->stopped) return;
    state->stopped = true;
    waiters = state->waiters.take_all();
    children = std::move(state->children);
  }
  waiters.finish();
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
  return state_->waiters.wait(state_, [state = state_.get()] { return state->stopped; });
}

}  // namespace async
