// Background work: task pools of plain threads, task handles and channels.
//
//   Task<Reply> task = io_task_pool().spawn([request](std::stop_token stop) { return send(request,
//   stop); });
//   ...each frame:
//   if (task.poll() == Task<Reply>::State::Finished) apply(task.take());
//
// A job receives a std::stop_token and should return soon after a stop is requested. Handles are
// polled, never waited on: Running (queued or running), Finished (the result can be taken, once),
// Closed (taken or cancelled). A job that throws counts as finished; `take` rethrows in the taker.
// Dropping a handle cancels its task: a job not started yet is never run, a running one is asked to
// stop, and its result is dropped. `std::move(task).cancel()` gives a Cancellation that completes
// once the job has stopped.
//
// Channels are unbounded, multi-producer, single-consumer; `try_recv` never waits and tells an
// empty channel from a closed one (every sender gone and nothing left).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "ecs/time.h"

namespace ecs {

namespace detail {

struct TaskCore {
  enum class Phase : unsigned char { Queued, Running, Finished, Dropped };

  virtual ~TaskCore() = default;
  // Runs the job on a pool thread unless the task was closed before it started.
  void execute();
  // Closes the task: a queued job is dropped, a running one asked to stop, a result dropped.
  // Returns the failure of a job that had already finished with one.
  std::exception_ptr close();
  bool stopped() const;  // the job will not run any more (never started, finished or dropped)

  mutable std::mutex mutex;
  std::condition_variable changed;
  Phase phase = Phase::Queued;
  bool closed = false;
  std::stop_source stop;
  std::exception_ptr failure;

 protected:
  virtual void run_job(std::stop_token token) = 0;  // stores the result
  virtual void drop_job() = 0;
  virtual void drop_result() = 0;
};

template <class R>
struct TaskState final : TaskCore {
  using Stored = std::conditional_t<std::is_void_v<R>, bool, R>;
  std::move_only_function<R(std::stop_token)> job;
  std::optional<Stored> result;

  void run_job(std::stop_token token) override {
    if constexpr (std::is_void_v<R>) {
      job(token);
      set_result(true);
    } else {
      set_result(job(token));
    }
  }
  void set_result(Stored value) {
    std::lock_guard lock(mutex);
    if (!closed) result.emplace(std::move(value));
  }
  void drop_job() override { job = nullptr; }
  void drop_result() override { result.reset(); }
};

}  // namespace detail

class Cancellation {
 public:
  Cancellation() = default;
  Cancellation(std::shared_ptr<detail::TaskCore> core, std::exception_ptr failure)
      : core_(std::move(core)), failure_(std::move(failure)) {}

  // True once the job has stopped. When the job had already failed before the cancellation,
  // the first poll rethrows that failure.
  bool poll();
  // Waits up to `timeout` for the job to stop (for shutdown only; frames never wait).
  bool wait_for(Duration timeout);

 private:
  std::shared_ptr<detail::TaskCore> core_;
  std::exception_ptr failure_;
};

template <class R>
class Task {
 public:
  enum class State : unsigned char { Running, Finished, Closed };

  Task() = default;
  explicit Task(std::shared_ptr<detail::TaskState<R>> state) : state_(std::move(state)) {}
  Task(Task&& other) noexcept = default;
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Task() { close(); }

  State poll() const {
    if (!state_) return State::Closed;
    std::lock_guard lock(state_->mutex);
    if (state_->closed) return State::Closed;
    return state_->phase == detail::TaskCore::Phase::Finished ? State::Finished : State::Running;
  }

  // The result of a finished task, once; rethrows the job's exception.
  R take() {
    if (!state_) throw std::logic_error("Task polled after completion");
    std::unique_lock lock(state_->mutex);
    if (state_->closed) throw std::logic_error("Task polled after completion");
    if (state_->phase != detail::TaskCore::Phase::Finished) {
      throw std::logic_error("the task has not finished");
    }
    state_->closed = true;
    if (state_->failure) std::rethrow_exception(state_->failure);
    if constexpr (std::is_void_v<R>) {
      state_->result.reset();
    } else {
      R value = std::move(*state_->result);
      state_->result.reset();
      return value;
    }
  }

  Cancellation cancel() && {
    if (!state_) return Cancellation();
    std::shared_ptr<detail::TaskCore> core = std::move(state_);
    std::exception_ptr failure = core->close();
    return Cancellation(std::move(core), std::move(failure));
  }

  bool is_valid() const { return state_ != nullptr; }

 private:
  void close() {
    if (state_) state_->close();
    state_.reset();
  }
  std::shared_ptr<detail::TaskState<R>> state_;
};

class TaskPool {
 public:
  TaskPool(std::size_t threads, std::string name);
  ~TaskPool();  // asks every job to stop, drops queued ones and joins the threads
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // `work` is a callable taking std::stop_token (or nothing) and returning the task's result.
  template <class F>
  auto spawn(F&& work) {
    using Fn = std::decay_t<F>;
    if constexpr (std::is_invocable_v<Fn&, std::stop_token>) {
      using R = std::invoke_result_t<Fn&, std::stop_token>;
      auto state = std::make_shared<detail::TaskState<R>>();
      state->job = std::forward<F>(work);
      push(state);
      return Task<R>(std::move(state));
    } else {
      using R = std::invoke_result_t<Fn&>;
      auto state = std::make_shared<detail::TaskState<R>>();
      state->job = [work = std::forward<F>(work)](std::stop_token) mutable { return work(); };
      push(state);
      return Task<R>(std::move(state));
    }
  }

  std::size_t thread_count() const { return threads_.size(); }
  const std::string& name() const { return name_; }

 private:
  void push(std::shared_ptr<detail::TaskCore> job);
  void work();

  std::string name_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<detail::TaskCore>> queue_;
  std::vector<std::shared_ptr<detail::TaskCore>> running_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Thread counts of the process-wide pools; 0 picks the default share of the machine's cores
// (I/O and async compute a quarter each, between 1 and 4; compute the rest, at least 1).
struct TaskPoolOptions {
  std::size_t io_threads = 0;
  std::size_t async_compute_threads = 0;
  std::size_t compute_threads = 0;
};

// Creates the pools that do not exist yet with these counts.
void init_task_pools(const TaskPoolOptions& options);
// The process-wide pools, created with default counts on first use.
TaskPool& io_task_pool();
TaskPool& async_compute_task_pool();
TaskPool& compute_task_pool();

// ---- Channels -----------------------------------------------------------------------------------

enum class RecvError : unsigned char { Empty, Closed };

namespace detail {
template <class T>
struct ChannelState {
  std::mutex mutex;
  std::deque<T> items;
  std::size_t senders = 0;
  bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  Sender(const Sender& other) : Sender(other.state_) {}
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    --state_->senders;
  }

  // Never waits. False (and the value dropped) when the receiver is gone.
  bool send(T value) {
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive) return false;
    state_->items.push_back(std::move(value));
    return true;
  }
  bool is_closed() const {
    std::lock_guard lock(state_->mutex);
    return !state_->receiver_alive;
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Receiver() { close(); }

  std::expected<T, RecvError> try_recv() {
    std::lock_guard lock(state_->mutex);
    if (!state_->items.empty()) {
      T value = std::move(state_->items.front());
      state_->items.pop_front();
      return value;
    }
    return std::unexpected(state_->senders == 0 ? RecvError::Closed : RecvError::Empty);
  }
  std::size_t size() const {
    std::lock_guard lock(state_->mutex);
    return state_->items.size();
  }

 private:
  void close() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->items);
    }
    state_.reset();
  }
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
  return Channel<T>{Sender<T>(state), Receiver<T>(state)};
}

}  // namespace ecs
