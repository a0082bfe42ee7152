#include "ecs/task.h"

#include <pthread.h>

#include <algorithm>

namespace ecs {

namespace detail {

void TaskCore::execute() {
  std::stop_token token;
  {
    std::lock_guard lock(mutex);
    if (closed) {
      phase = Phase::Dropped;
      drop_job();
      changed.notify_all();
      return;
    }
    phase = Phase::Running;
    token = stop.get_token();
  }
  std::exception_ptr error;
  try {
    run_job(token);
  } catch (...) {
    error = std::current_exception();
  }
  // Whatever the job captured is released here, on the pool thread, not inside a frame.
  drop_job();
  std::lock_guard lock(mutex);
  if (!closed) failure = error;
  phase = Phase::Finished;
  changed.notify_all();
}

std::exception_ptr TaskCore::close() {
  std::lock_guard lock(mutex);
  if (closed) return nullptr;
  closed = true;
  stop.request_stop();
  std::exception_ptr earlier;
  if (phase == Phase::Finished) {
    earlier = std::exchange(failure, nullptr);
    drop_result();
  }
  if (phase == Phase::Queued) {
    phase = Phase::Dropped;
    drop_job();
  }
  changed.notify_all();
  return earlier;
}

bool TaskCore::stopped() const {
  std::lock_guard lock(mutex);
  return phase == Phase::Finished || phase == Phase::Dropped;
}

}  // namespace detail

bool Cancellation::poll() {
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  return !core_ || core_->stopped();
}

bool Cancellation::wait_for(Duration timeout) {
  if (!core_) return true;
  std::unique_lock lock(core_->mutex);
  return core_->changed.wait_for(lock, timeout, [&] {
    return core_->phase == detail::TaskCore::Phase::Finished ||
           core_->phase == detail::TaskCore::Phase::Dropped;
  });
}

// ---- Pools
// ---------------------------------------------------------------------------------------

TaskPool::TaskPool(std::size_t threads, std::string name) : name_(std::move(name)) {
  threads = std::max<std::size_t>(threads, 1);
  for (std::size_t i = 0; i < threads; ++i) {
    threads_.emplace_back([this] { work(); });
    // Thread names are limited to 15 characters.
    const std::string thread_name = (name_ + "-" + std::to_string(i)).substr(0, 15);
    pthread_setname_np(threads_.back().native_handle(), thread_name.c_str());
  }
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto& job : queue_)
      job->close();
    for (auto& job : running_)
      job->close();
  }
  wake_.notify_all();
  for (std::thread& thread : threads_)
    thread.join();
}

void TaskPool::push(std::shared_ptr<detail::TaskCore> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) {
      job->close();
      return;
    }
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void TaskPool::work() {
  for (;;) {
    std::shared_ptr<detail::TaskCore> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
      running_.push_back(job);
    }
    job->execute();
    std::lock_guard lock(mutex_);
    std::erase(running_, job);
  }
}

namespace {

struct Pools {
  std::mutex mutex;
  std::unique_ptr<TaskPool> io;
  std::unique_ptr<TaskPool> async_compute;
  std::unique_ptr<TaskPool> compute;
};

Pools& pools() {
  static Pools instance;
  return instance;
}

std::size_t share(std::size_t wanted, std::size_t cores) {
  if (wanted > 0) return wanted;
  return std::clamp<std::size_t>(cores / 4, 1, 4);
}

void create_missing(Pools& p, const TaskPoolOptions& options) {
  const std::size_t cores = std::max<unsigned>(std::thread::hardware_concurrency(), 1);
  const std::size_t io = share(options.io_threads, cores);
  const std::size_t async_compute = share(options.async_compute_threads, cores);
  const std::size_t compute =
      options.compute_threads > 0
          ? options.compute_threads
          : std::max<std::size_t>(cores > io + async_compute ? cores - io - async_compute : 1, 1);
  if (!p.io) p.io = std::make_unique<TaskPool>(io, "io");
  if (!p.async_compute)
    p.async_compute = std::make_unique<TaskPool>(async_compute, "async-compute");
  if (!p.compute) p.compute = std::make_unique<TaskPool>(compute, "compute");
}

}  // namespace

void init_task_pools(const TaskPoolOptions& options) {
  Pools& p = pools();
  std::lock_guard lock(p.mutex);
  create_missing(p, options);
}

TaskPool& io_task_pool() {
  Pools& p = pools();
  std::lock_guard lock(p.mutex);
  if (!p.io) create_missing(p, {});
  return *p.io;
}

TaskPool& async_compute_task_pool() {
  Pools& p = pools();
  std::lock_guard lock(p.mutex);
  if (!p.async_compute) create_missing(p, {});
  return *p.async_compute;
}

TaskPool& compute_task_pool() {
  Pools& p = pools();
  std::lock_guard lock(p.mutex);
  if (!p.compute) create_missing(p, {});
  return *p.compute;
}

}  // namespace ecs
