// Tasks: coroutines running on a runtime, owned through a handle that any thread may poll.
//
//   auto task = async::spawn(runtime, fetch_page(url));   // starts at once on the runtime
//   if (auto done = task.try_take()) use(*done);          // poll, e.g. once a frame
//   auto result = task.wait();                            // or block (never on the runtime)
//   auto result = co_await task.join();                   // or await from another coroutine
//
// Dropping the handle of an unfinished task cancels it (asio terminal cancellation, so the
// operation it awaits is cancelled and the coroutine unwinds); `detach` lets it run instead. A
// stop token given to `spawn` cancels the task when stop is requested. A task that ends by
// cancellation or by an escaping exception reports a `TaskError`; exceptions never leave it.
//
// A g++ 12 trap for every coroutine in the project: an aggregate temporary (a braced aggregate,
// a lambda with captures) created inside a co_await expression is destroyed twice. Build such
// values in a named local and await that: `auto op = f([p] {...}); co_await std::move(op);`.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "async/completion.h"
#include "async/runtime.h"
#include "async/waiter_list.h"

namespace async {

struct TaskError {
  enum class Kind : std::uint8_t { cancelled, failed };
  Kind kind = Kind::failed;
  std::string what;

  bool operator==(const TaskError&) const = default;
};

template <class T>
using TaskResult = std::expected<T, TaskError>;

namespace detail {

template <class T>
struct TaskState : std::enable_shared_from_this<TaskState<T>> {
  std::mutex mutex;
  std::condition_variable ended_cv;
  bool ended = false;
  bool cancel_requested = false;
  std::optional<TaskResult<T>> result;
  // A waiter is finished with no error once the task has ended, with asio's timed_out once its
  // deadline has passed, and with operation_aborted when its coroutine is cancelled.
  WaiterList waiters{mutex};

  std::optional<asio::strand<asio::any_io_executor>> strand;
  asio::cancellation_signal signal;  // emitted on `strand` only
  RuntimeHandle runtime;             // keeps the runtime up while the task may still run

  struct OnStop {
    std::weak_ptr<TaskState> state;
    void operator()() const {
      if (auto s = state.lock()) s->cancel();
    }
  };
  std::optional<std::stop_callback<OnStop>> on_stop;

  void finish(TaskResult<T> value) {
    WaiterList::Taken woken;
    {
      std::lock_guard lock(mutex);
      if (ended) return;
      result = std::move(value);
      ended = true;
      woken = waiters.take_all();
    }
    ended_cv.notify_all();
    woken.finish();
  }

  void cancel() {
    {
      std::lock_guard lock(mutex);
      if (ended || cancel_requested || !strand) return;
      cancel_requested = true;
    }
    // The signal is not thread-safe: emit it where the coroutine runs, and only while it runs.
    asio::post(*strand, [self = this->shared_from_this()] {
      {
        std::lock_guard lock(self->mutex);
        if (self->ended) return;
      }
      self->signal.emit(asio::cancellation_type::terminal);
    });
  }

  TaskError error_for(std::string what) {
    std::lock_guard lock(mutex);
    if (cancel_requested) return {TaskError::Kind::cancelled, "the task was cancelled"};
    return {TaskError::Kind::failed, std::move(what)};
  }
};

template <class T>
asio::awaitable<void> run_task(std::shared_ptr<TaskState<T>> state, asio::awaitable<T> op) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(op);
      state->finish({});
    } else {
      state->finish(co_await std::move(op));
    }
  } catch (const std::exception& e) {
    state->finish(std::unexpected(state->error_for(e.what())));
  } catch (...) {
    state->finish(std::unexpected(state->error_for("unknown exception")));
  }
}

}  // namespace detail

template <class T>
class Task {
 public:
  Task() = default;
  explicit Task(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}
  Task(Task&&) noexcept = default;
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      cancel();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Task() { cancel(); }

  // A task that is already over, e.g. with an error found before anything could start.
  static Task finished(TaskResult<T> result) {
    auto state = std::make_shared<detail::TaskState<T>>();
    state->result = std::move(result);
    state->ended = true;
    return Task(std::move(state));
  }

  bool valid() const { return static_cast<bool>(state_); }

  bool ready() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return state_->ended;
  }

  // The result once the task has ended; the result can be taken once.
  std::optional<TaskResult<T>> try_take() {
    if (!state_) return std::nullopt;
    std::lock_guard lock(state_->mutex);
    if (!state_->ended || !state_->result) return std::nullopt;
    auto result = std::move(*state_->result);
    state_->result.reset();
    return result;
  }

  // Blocks until the task ends. Never call it on the thread that runs the task.
  TaskResult<T> wait() {
    std::unique_lock lock(state_->mutex);
    state_->ended_cv.wait(lock, [&] { return state_->ended; });
    if (!state_->result)
      return std::unexpected(TaskError{TaskError::Kind::failed, "already taken"});
    auto result = std::move(*state_->result);
    state_->result.reset();
    return result;
  }

  // Waits in a coroutine until the task has ended or the deadline has passed; true when ended.
  // Cancelling the waiting coroutine ends the wait, not the task.
  asio::awaitable<bool> wait_until(std::chrono::steady_clock::time_point deadline) {
    auto executor = co_await asio::this_coro::executor;
    auto wait = initiate<asio::error_code, bool>(
        asio::use_awaitable,
        [state = state_, executor, deadline](Completion<asio::error_code, bool> done,
                                             asio::cancellation_slot slot) mutable {
          start_wait(std::move(state), executor, deadline, std::move(done), slot);
        });
    const bool ended = co_await std::move(wait);
    co_return ended;
  }

  asio::awaitable<TaskResult<T>> join() {
    co_await wait_until(std::chrono::steady_clock::time_point::max());
    if (auto result = try_take()) co_return std::move(*result);
    co_return std::unexpected(TaskError{TaskError::Kind::failed, "already taken"});
  }

  void cancel() {
    if (state_) state_->cancel();
  }

  // Lets the task run to its end without a handle.
  void detach() { state_.reset(); }

 private:
  using State = detail::TaskState<T>;

  static void start_wait(std::shared_ptr<State> state, asio::any_io_executor executor,
                         std::chrono::steady_clock::time_point deadline,
                         Completion<asio::error_code, bool> done, asio::cancellation_slot slot) {
    std::unique_lock lock(state->mutex);
    if (state->ended) {
      lock.unlock();
      done({}, true);
      return;
    }
    if (deadline == std::chrono::steady_clock::time_point::max()) {
      state->waiters.add(
          state, [done = std::move(done)](asio::error_code ec) mutable { done(ec, !ec); }, slot);
      return;
    }
    auto timer = std::make_shared<asio::steady_timer>(executor, deadline);
    const auto id = state->waiters.add(
        state,
        [done = std::move(done), timer, executor](asio::error_code ec) mutable {
          if (ec == asio::error::timed_out) return done({}, false);
          // The timer is cancelled from its own executor: a deadline that did not end the wait
          // must not keep the runtime busy.
          asio::post(executor, [timer] { timer->cancel(); });
          done(ec, !ec);
        },
        slot);
    // The timer starts before the lock lets the waiter be seen, as its slot was set.
    timer->async_wait([weak = std::weak_ptr<State>(state), id, timer](asio::error_code ec) {
      if (ec) return;
      if (auto state = weak.lock()) state->waiters.finish_one(id, asio::error::timed_out);
    });
  }

  std::shared_ptr<State> state_;
};

// Starts `op` on `executor` (through a strand of it). The caller keeps whatever the executor's
// context needs alive; `runtime`, when given, is kept by the task itself.
template <class T>
Task<T> spawn(const asio::any_io_executor& executor, asio::awaitable<T> op,
              std::stop_token stop = {}, RuntimeHandle runtime = nullptr) {
  auto state = std::make_shared<detail::TaskState<T>>();
  state->strand.emplace(asio::make_strand(executor));
  state->runtime = std::move(runtime);
  asio::co_spawn(*state->strand, detail::run_task<T>(state, std::move(op)),
                 asio::bind_cancellation_slot(state->signal.slot(), asio::detached));
  if (stop.stop_possible()) {
    state->on_stop.emplace(stop, typename detail::TaskState<T>::OnStop{state});
  }
  return Task<T>(std::move(state));
}

template <class T>
Task<T> spawn(const RuntimeHandle& runtime, asio::awaitable<T> op, std::stop_token stop = {}) {
  return spawn<T>(asio::any_io_executor(runtime->executor()), std::move(op), std::move(stop),
                  runtime);
}

}  // namespace async
