// Stop signals with children and guards: how servers and their connections learn to end.
//
//   async::StopSignal server;                  // not stopped
//   async::StopSignal connection = server.child();
//   async::StopGuard guard = server.guard();   // dropping the guard stops `server`
//   co_await connection.wait();                // on a runtime: returns once stopped
//   if (connection.stopped()) ...              // any thread
//
// Stopping a signal stops all its children (and theirs); a child made from a signal that is
// already stopped starts stopped. A child never stops its parent. Copies of a `StopSignal` are
// handles of one signal: dropping a handle stops nothing, and only `stop` or a guard's end does.
// Stopping is once and for all; a second stop does nothing.
#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "async/latch.h"

namespace async {

namespace detail {

struct StopState {
  Latch stopped;
  std::mutex mutex;  // guards `children`
  std::vector<std::weak_ptr<StopState>> children;
};

void stop_state(const std::shared_ptr<StopState>& state);

}  // namespace detail

class StopGuard;

class StopSignal {
 public:
  StopSignal();

  // Stops this signal and every child made from it; waiting coroutines resume.
  void stop() const;
  bool stopped() const;
  // A new signal that stops when this one does (at once, when this one already has).
  StopSignal child() const;
  // A guard whose end stops this signal.
  StopGuard guard() const;

  // Returns once the signal is stopped (at once when it already is). A cancelled wait finishes
  // with asio's operation_aborted.
  asio::awaitable<void> wait() const;

 private:
  explicit StopSignal(std::shared_ptr<detail::StopState> state) : state_(std::move(state)) {}

  std::shared_ptr<detail::StopState> state_;
};

// Stops its signal when it is dropped (or reassigned). Move-only.
class StopGuard {
 public:
  explicit StopGuard(StopSignal signal) : signal_(std::move(signal)), armed_(true) {}
  StopGuard(StopGuard&& other) noexcept
      : signal_(std::move(other.signal_)), armed_(std::exchange(other.armed_, false)) {}
  StopGuard& operator=(StopGuard&& other) noexcept {
    if (this != &other) {
      if (armed_) signal_.stop();
      signal_ = std::move(other.signal_);
      armed_ = std::exchange(other.armed_, false);
    }
    return *this;
  }
  StopGuard(const StopGuard&) = delete;
  StopGuard& operator=(const StopGuard&) = delete;
  ~StopGuard() {
    if (armed_) signal_.stop();
  }

  const StopSignal& signal() const { return signal_; }

 private:
  StopSignal signal_;
  bool armed_ = false;
};

inline StopGuard StopSignal::guard() const {
  return StopGuard(*this);
}

}  // namespace async
