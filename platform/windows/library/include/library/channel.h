// A channel for one message between a worker thread and the UI thread: the worker sends once and
// then posts a window message; the window procedure receives after the post, so the UI thread
// never waits. Dropping the receiver (a closed window, a newer request) makes the send fail,
// which the worker ignores; a sender dropped without sending shows as disconnected.
//
//   auto [sender, receiver] = make_one_shot<InsertOutcome>();
//   std::thread([s = std::move(sender)]() mutable { s.send(build()); PostMessageW(...); });
//   ... on WM_APP+1: if (auto outcome = receiver.try_receive()) ...
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace corvella::windows {

template <class T>
struct OneShotState {
  std::mutex lock;
  std::optional<T> value;
  bool sender_gone = false;
  bool receiver_gone = false;
};

template <class T>
class OneShotSender {
 public:
  explicit OneShotSender(std::shared_ptr<OneShotState<T>> state) : state_(std::move(state)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&&) noexcept = default;
  ~OneShotSender() {
    if (!state_) return;
    std::lock_guard guard(state_->lock);
    state_->sender_gone = true;
  }
  // False when the receiver is gone; the value is then dropped.
  bool send(T value) {
    if (!state_) return false;
    std::lock_guard guard(state_->lock);
    if (state_->receiver_gone || state_->value) return false;
    state_->value.emplace(std::move(value));
    return true;
  }

 private:
  std::shared_ptr<OneShotState<T>> state_;
};

template <class T>
class OneShotReceiver {
 public:
  explicit OneShotReceiver(std::shared_ptr<OneShotState<T>> state) : state_(std::move(state)) {}
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver& operator=(OneShotReceiver&&) noexcept = default;
  ~OneShotReceiver() {
    if (!state_) return;
    std::optional<T> dropped;
    std::lock_guard guard(state_->lock);
    state_->receiver_gone = true;
    dropped = std::exchange(state_->value, std::nullopt);
  }
  // The message when it has arrived.
  std::optional<T> try_receive() {
    std::lock_guard guard(state_->lock);
    return std::exchange(state_->value, std::nullopt);
  }
  // The sender ended without a message (that is still waiting here).
  bool disconnected() {
    std::lock_guard guard(state_->lock);
    return state_->sender_gone && !state_->value;
  }

 private:
  std::shared_ptr<OneShotState<T>> state_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_one_shot() {
  auto state = std::make_shared<OneShotState<T>>();
  return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

}  // namespace corvella::windows
