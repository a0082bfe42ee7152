// Unbounded channels that carry values between threads and coroutines.
//
//   auto [tx, rx] = async::channel<Result>();
//   tx.send(value);                       // any thread, never blocks
//   while (auto v = rx.try_receive()) ... // poll, e.g. once a frame
//   auto v = co_await rx.receive();       // or await in a coroutine; nullopt once closed and empty
//
// The channel closes when the last `Sender` goes or `close` is called; values already sent stay
// receivable. Dropping the `Receiver` closes it too, and later sends report false. One receiver;
// any number of senders (copies share the channel). Cancellation is asynchronous: a value sent
// while a waiting receive is being cancelled may still go to that receive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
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
struct ChannelState {
  std::mutex mutex;
  std::deque<T> values;
  bool closed = false;
  Completion<asio::error_code, std::optional<T>> waiter;
  std::uint64_t waiter_id = 0;

  // Hands the front value (or the end) to a waiting receiver; call with the lock held and run
  // the returned completion after unlocking.
  Completion<asio::error_code, std::optional<T>> take_waiter_if_ready(std::optional<T>& out) {
    if (!waiter) return {};
    if (!values.empty()) {
      out = std::move(values.front());
      values.pop_front();
      return std::move(waiter);
    }
    if (closed) return std::move(waiter);
    return {};
  }

  bool send(T value) {
    std::optional<T> out;
    Completion<asio::error_code, std::optional<T>> ready;
    {
      std::lock_guard lock(mutex);
      if (closed) return false;
      values.push_back(std::move(value));
      ready = take_waiter_if_ready(out);
    }
    if (ready) ready({}, std::move(out));
    return true;
  }

  void close() {
    std::optional<T> out;
    Completion<asio::error_code, std::optional<T>> ready;
    {
      std::lock_guard lock(mutex);
      closed = true;
      ready = take_waiter_if_ready(out);
    }
    if (ready) ready({}, std::move(out));
  }
};

template <class T>
struct SenderCount {
  std::shared_ptr<ChannelState<T>> state;
  ~SenderCount() {
    if (state) state->close();
  }
};

}  // namespace detail

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::SenderCount<T>> count) : count_(std::move(count)) {}

  // False when the channel is closed; the value is dropped then.
  bool send(T value) const { return count_->state->send(std::move(value)); }
  void close() const { count_->state->close(); }
  bool closed() const {
    std::lock_guard lock(count_->state->mutex);
    return count_->state->closed;
  }
  // How many senders share the channel, this one included.
  long copies() const { return count_.use_count(); }

 private:
  std::shared_ptr<detail::SenderCount<T>> count_;
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  ~Receiver() {
    if (state_) state_->close();
  }

  std::optional<T> try_receive() {
    std::lock_guard lock(state_->mutex);
    if (state_->values.empty()) return std::nullopt;
    T value = std::move(state_->values.front());
    state_->values.pop_front();
    return value;
  }

  // True once the channel is closed and every value has been taken.
  bool finished() const {
    std::lock_guard lock(state_->mutex);
    return state_->closed && state_->values.empty();
  }

  std::size_t size() const {
    std::lock_guard lock(state_->mutex);
    return state_->values.size();
  }

  void close() { state_->close(); }

  // The next value, or nullopt once the channel is closed and empty. One wait at a time.
  asio::awaitable<std::optional<T>> receive() { return detail::receive_from<T>(state_); }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
struct Channel {
  Sender<T> sender;
  Receiver<T> receiver;
};

template <class T>
Channel<T> channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  auto count = std::make_shared<detail::SenderCount<T>>();
  count->state = state;
  return {Sender<T>(std::move(count)), Receiver<T>(std::move(state))};
}

}  // namespace async
