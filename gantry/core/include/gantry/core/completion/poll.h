// Polled asynchronous values: the form in which served calls run.
//
// A handler's call gives a `Future` that its runner polls; when it cannot finish yet it answers
// none and arranges for the given waker to be called once polling again can make progress (from
// any thread). A stream is polled the same way for its next item. Nothing here waits: work that
// waits on the async runtime completes a shared state and calls the last waker it was given.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace gantry_core::serve {

// Called from any thread when a pending future or stream can make progress.
using Waker = std::function<void()>;

template <class T>
class Future {
 public:
  virtual ~Future() = default;
  // The value once ready; a future that answered a value is not polled again.
  virtual std::optional<T> poll(const Waker& wake) = 0;
};

template <class T>
using BoxFuture = std::unique_ptr<Future<T>>;

// A future over a callable polled as `std::optional<T>(const Waker&)`.
template <class T, class F>
class PollFn final : public Future<T> {
 public:
  explicit PollFn(F f) : f_(std::move(f)) {}
  std::optional<T> poll(const Waker& wake) override { return f_(wake); }

 private:
  F f_;
};

template <class T, class F>
BoxFuture<T> poll_fn(F f) {
  return std::make_unique<PollFn<T, F>>(std::move(f));
}

// A future that is ready on its first poll.
template <class T>
BoxFuture<T> ready_future(T value) {
  return poll_fn<T>([value = std::optional<T>(std::move(value))](const Waker&) mutable {
    return std::exchange(value, std::nullopt);
  });
}

}  // namespace gantry_core::serve
