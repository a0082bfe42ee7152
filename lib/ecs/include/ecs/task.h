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
// A pool job holds its thread until it returns, so work that waits (a model call, a stream that
// never ends) does not belong on a pool. `completable_task<R>()` gives a task without a job and
// the `TaskCompleter` that finishes it from outside: work running elsewhere (the async runtime,
// through the bridge in lib/async) completes it or fails it, and learns through the completer's
// stop token or `on_stop` callbacks that the task was cancelled or dropped. Dropping the completer
// unfinished fails the task. A cancelled task's Cancellation completes once its completer has
// completed, failed or gone.
//
// Channels are unbounded, multi-producer, single-consumer; `try_recv` never waits and tells an
// empty channel from a closed one (every sender gone and nothing left). Streams from outside are a
// channel the outside work writes into (dropping the receiver closes it: `send` then fails), plus
// a completable task for the feeding work, whose drop stops it.
#pragma once

#include <atomic>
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
  // Finishes a task completed from outside (it has no job): with `value`, or with `error` when
  // set. False when it was finished already.
  bool finish(std::optional<Stored> value, std::exception_ptr error) {
    std::lock_guard lock(mutex);
    if (phase != Phase::Running) return false;
    if (!closed) {
      if (error) {
        failure = std::move(error);
      } else {
        result = std::move(value);
      }
    }
    phase = Phase::Finished;
    changed.notify_all();
    return true;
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

// Finishes a task from outside its pool (see the top of this file). Move-only; any thread.
template <class R>
class TaskCompleter {
  using Stored = typename detail::TaskState<R>::Stored;

 public:
  TaskCompleter() = default;
  explicit TaskCompleter(std::shared_ptr<detail::TaskState<R>> state) : state_(std::move(state)) {}
  TaskCompleter(TaskCompleter&&) noexcept = default;
  TaskCompleter& operator=(TaskCompleter&& other) noexcept {
    if (this != &other) {
      abandon();
      state_ = std::move(other.state_);
      callbacks_ = std::move(other.callbacks_);
    }
    return *this;
  }
  ~TaskCompleter() { abandon(); }

  // Finishes the task with its result; false when it was finished already. A task cancelled
  // meanwhile drops the value.
  template <class V>
  requires(!std::is_void_v<R> && std::is_constructible_v<R, V&&>) bool complete(V&& value) {
    return finish(Stored(std::forward<V>(value)), nullptr);
  }
  bool complete() requires std::is_void_v<R> { return finish(true, nullptr); }
  // Finishes the task with a failure that `Task::take` rethrows.
  bool fail(std::exception_ptr error) { return finish(std::nullopt, std::move(error)); }

  // Requested when the task is cancelled or its handle dropped.
  std::stop_token stop_token() const {
    return state_ ? state_->stop.get_token() : std::stop_token();
  }
  bool stop_requested() const { return state_ && state_->stop.stop_requested(); }
  // Runs `callback` once when the task is cancelled or dropped (at once, here, when it already
  // was), on the thread that cancels it. The callback goes with the completer: once it is
  // completed, failed or dropped, the callback no longer runs.
  void on_stop(std::function<void()> callback) {
    if (!state_) return;
    callbacks_.push_back(std::make_unique<std::stop_callback<std::function<void()>>>(
        state_->stop.get_token(), std::move(callback)));
  }
  bool is_valid() const { return state_ != nullptr; }

 private:
  bool finish(std::optional<Stored> value, std::exception_ptr error) {
    if (!state_) return false;
    callbacks_.clear();
    auto state = std::move(state_);
    return state->finish(std::move(value), std::move(error));
  }
  void abandon() {
    if (!state_) return;
    fail(std::make_exception_ptr(
        std::runtime_error("the work that was to complete the task dropped it unfinished")));
  }

  std::shared_ptr<detail::TaskState<R>> state_;
  std::vector<std::unique_ptr<std::stop_callback<std::function<void()>>>> callbacks_;
};

template <class R>
struct CompletableTask {
  Task<R> task;
  TaskCompleter<R> completer;
};

// A running task without a job, finished through its completer.
template <class R>
CompletableTask<R> completable_task() {
  auto state = std::make_shared<detail::TaskState<R>>();
  state->phase = detail::TaskCore::Phase::Running;
  return CompletableTask<R>{Task<R>(state), TaskCompleter<R>(state)};
}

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

  // The number of threads the pool keeps (threads beyond it leave once idle).
  std::size_t thread_count() const;
  const std::string& name() const { return name_; }
  // Grows the pool at once, or lets surplus threads leave as they become idle (at least 1).
  void resize(std::size_t threads);

 private:
  void push(std::shared_ptr<detail::TaskCore> job);
  void start_thread();  // with mutex_ held
  void work();

  // Looks for a queued job without the lock for a while (`linger`), then gives up.
  void linger_for_job();
  // Under the lock: whether one more sleeping thread is to be woken for the queued jobs (none
  // while lingering or already woken threads are enough for them); counts it as woken if so. A
  // queuing thread wakes one only while none is on its way; each woken thread that finds more
  // queued wakes the next.
  bool wake_one_more();

  std::string name_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<detail::TaskCore>> queue_;
  // What the lingering threads look at without the lock: the queue's length (written under the
  // lock), how many threads linger now, and whether the pool stops.
  std::atomic<std::size_t> queued_{0};
  std::atomic<std::size_t> lingering_{0};
  std::atomic<bool> leaving_{false};
  std::size_t sleeping_ = 0;  // threads waiting on `wake_`
  std::size_t waking_ = 0;    // of those, how many were woken and have not yet taken a job
  std::vector<std::shared_ptr<detail::TaskCore>> running_;
  bool stopping_ = false;
  std::size_t target_ = 0;  // threads wanted
  std::size_t live_ = 0;    // threads started and not yet left
  std::vector<std::thread> threads_;
};

// How many threads one pool gets: `percent` of the threads the pools share, between `min_threads`
// and `max_threads`.
struct TaskPoolThreadShare {
  std::size_t min_threads = 1;
  std::size_t max_threads = static_cast<std::size_t>(-1);
  double percent = 1.0;

  std::size_t threads_of(std::size_t total) const;
};

// The process-wide pools' sizes: the pools share the machine's threads (between the total
// minimum and maximum); I/O and async compute take their share of that, compute takes its share
// of what those two leave.
struct TaskPoolOptions {
  std::size_t min_total_threads = 1;
  std::size_t max_total_threads = static_cast<std::size_t>(-1);
  TaskPoolThreadShare io{1, 4, 0.25};
  TaskPoolThreadShare async_compute{1, 4, 0.25};
  TaskPoolThreadShare compute{1, static_cast<std::size_t>(-1), 1.0};

  struct Counts {
    std::size_t io = 0;
    std::size_t async_compute = 0;
    std::size_t compute = 0;
  };
  // The counts for a machine that offers `available` threads.
  Counts counts(std::size_t available) const;
};

// Sets the options of the process-wide pools: pools that exist already (asked for before the
// options were set) are resized to them, the others are created with them when first asked for.
void init_task_pools(const TaskPoolOptions& options);
// The process-wide pools, created on first use with the options set so far (the defaults when
// none were).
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
