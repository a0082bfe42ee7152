// One-shot channels: one slot shared by one sending end and one receiving end.
//
//   auto [tx, rx] = async::oneshot<Reply>();
//   std::move(tx).send(reply);              // any thread, never waits; false once rx is gone
//   auto reply = co_await rx.receive();     // on a runtime: the value, or nullopt once closed
//   auto reply = rx.wait();                 // or block a thread that has no runtime
//
// The slot is empty until the sending end puts its one value in. Either end may be dropped at any
// time: dropping the sending end without sending closes the channel (the receiver then reads
// nullopt), and a value sent after the receiving end is gone is dropped. Both ends are move-only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/error.hpp>
#include <asio/use_awaitable.hpp>

#include "async/completion.h"
#include "async/detail/receive.h"

namespace async {

namespace detail {

template <class T>
struct OneshotState {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<T> value;
  bool sender_done = false;  // sent, or dropped without sending
  bool receiver_gone = false;
  Completion<asio::error_code, std::optional<T>> waiter;
  std::uint64_t waiter_id = 0;

  // With the lock held: the waiting receive's completion and its result once the slot is settled.
  Completion<asio::error_code, std::optional<T>> take_waiter_if_ready(std::optional<T>& out) {
    if (!waiter || !sender_done) return {};
    out = std::move(value);
    value.reset();
    return std::move(waiter);
  }

  bool settle(std::optional<T> sent) {
    std::optional<T> out;
    Completion<asio::error_code, std::optional<T>> ready;
    bool taken = false;
    {
      std::lock_guard lock(mutex);
      if (sender_done) return false;
      sender_done = true;
      if (sent && !receiver_gone) {
        value = std::move(sent);
        taken = true;
      }
      ready = take_waiter_if_ready(out);
    }
    changed.notify_all();
    if (ready) ready({}, std::move(out));
    return taken;
  }
};

}  // namespace detail

template <class T>
class OneshotSender {
 public:
  explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> state)
      : state_(std::move(state)) {}
  OneshotSender(OneshotSender&&) noexcept = default;
  OneshotSender& operator=(OneshotSender&& other) noexcept {
    if (this != &other) {
      abandon();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneshotSender() { abandon(); }

  // Puts the one value in and wakes the receiver. False when the receiving end is gone (the
  // value is dropped then) or the end was already used.
  bool send(T value) && {
    auto state = std::move(state_);
    return state && state->settle(std::move(value));
  }

  // True once the receiving end is gone: a value sent now would be dropped.
  bool closed() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->receiver_gone;
  }

 private:
  void abandon() {
    if (auto state = std::move(state_)) state->settle(std::nullopt);
  }

  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
class OneshotReceiver {
 public:
  explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> state)
      : state_(std::move(state)) {}
  OneshotReceiver(OneshotReceiver&&) noexcept = default;
  OneshotReceiver& operator=(OneshotReceiver&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneshotReceiver() { release(); }

  // The value when it has arrived; nullopt while the slot is empty or after the channel closed.
  std::optional<T> try_receive() {
    std::lock_guard lock(state_->mutex);
    std::optional<T> out = std::move(state_->value);
    state_->value.reset();
    return out;
  }

  // True once the sending end has sent or gone and the value (if any) has been taken.
  bool finished() const {
    std::lock_guard lock(state_->mutex);
    return state_->sender_done && !state_->value;
  }

  // Blocks this thread until the slot is settled: the value, or nullopt when the sending end went
  // without sending. For threads that run no runtime; a coroutine awaits `receive` instead.
  std::optional<T> wait() {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->sender_done; });
    std::optional<T> out = std::move(state_->value);
    state_->value.reset();
    return out;
  }

  // As `wait`, giving up after `timeout`; nullopt then too (`finished` tells the two apart).
  std::optional<T> wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, timeout, [&] { return state_->sender_done; });
    std::optional<T> out = std::move(state_->value);
    state_->value.reset();
    return out;
  }

  // The value, or nullopt once the sending end went without sending. One wait at a time; a
  // cancelled wait finishes with asio's operation_aborted and leaves the slot as it was.
  asio::awaitable<std::optional<T>> receive() { return detail::receive_from<T>(state_); }

 private:
  void release() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_gone = true;
    state_->value.reset();
  }

  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
struct Oneshot {
  OneshotSender<T> sender;
  OneshotReceiver<T> receiver;
};

template <class T>
Oneshot<T> oneshot() {
  auto state = std::make_shared<detail::OneshotState<T>>();
  return {OneshotSender<T>(state), OneshotReceiver<T>(state)};
}

}  // namespace async
