// Stop signals: the stop spreads down the tree of children outside every lock, so a waiter's
// completion or a child's stop never runs under a parent's mutex.
#include "async/stop_signal.h"

#include <algorithm>
#include <utility>

namespace async {
namespace detail {

void stop_state(const std::shared_ptr<StopState>& state) {
  // The flag is set before the children are taken, so a child that joins after they were taken
  // sees it set (see `StopSignal::child`).
  if (!state->stopped.set()) return;
  std::vector<std::weak_ptr<StopState>> children;
  {
    std::lock_guard lock(state->mutex);
    children = std::move(state->children);
  }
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
  return state_->stopped.is_set();
}

StopSignal StopSignal::child() const {
  auto child = std::make_shared<detail::StopState>();
  if (state_->stopped.is_set()) {
    child->stopped.set();
    return StopSignal(std::move(child));
  }
  {
    // Children that are gone are swept here, so a long-lived server that makes a child per
    // connection keeps a list as long as its live connections.
    std::lock_guard lock(state_->mutex);
    std::erase_if(state_->children, [](const auto& weak) { return weak.expired(); });
    state_->children.push_back(child);
  }
  // A stop that took the children before this one joined had set the flag already: the child
  // catches up here instead (a stop that took it as well does nothing more).
  if (state_->stopped.is_set()) detail::stop_state(child);
  return StopSignal(std::move(child));
}

asio::awaitable<void> StopSignal::wait() const {
  // The wait holds the whole signal, not only its flag: a parent reaches a child only while the
  // child lives, so a signal waited on has to live until its stop.
  return state_->stopped.wait_keeping(state_);
}

}  // namespace async
