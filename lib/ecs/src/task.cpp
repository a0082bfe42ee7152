#include "ecs/task.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace ecs {

namespace detail {

void TaskCore::execute() {
  std::stop_token token;
  {
    std::lock_guard lock(mutex);
    // A task closed while queued was dropped by `close`, which owns its job from then on.
    if (closed) return;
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
  std::exception_ptr earlier;
  bool dropped_job = false;
  bool had_result = false;
  {
    std::lock_guard lock(mutex);
    if (closed) return nullptr;
    closed = true;
    if (phase == Phase::Finished) {
      earlier = std::exchange(failure, nullptr);
      had_result = true;
    }
    if (phase == Phase::Queued) {
      phase = Phase::Dropped;
      dropped_job = true;
    }
  }
  // The job and the result are released outside the lock: what they hold may own this very
  // task (a job capturing the object that keeps its handle), whose release closes it again.
  // Once closed nobody else touches either.
  if (dropped_job) drop_job();
  if (had_result) drop_result();
  changed.notify_all();
  // Outside the lock: stop callbacks (a completer's) may finish the task on this thread.
  stop.request_stop();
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

namespace {

// How long a thread that ran out of jobs keeps looking for the next before it sleeps: about the
// length of an agent pass, after which the jobs a frame started come in.
constexpr auto linger = std::chrono::microseconds(200);

}  // namespace

TaskPool::TaskPool(std::size_t threads, std::string name) : name_(std::move(name)) {
  resize(threads);
}

TaskPool::~TaskPool() {
  std::vector<std::shared_ptr<detail::TaskCore>> jobs;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    leaving_.store(true);
    jobs.assign(queue_.begin(), queue_.end());
    queue_.clear();
    queued_.store(0);
    jobs.insert(jobs.end(), running_.begin(), running_.end());
  }
  // Closed outside the pool's lock: dropping a job or stopping one runs code of its own.
  for (auto& job : jobs)
    job->close();
  jobs.clear();
  wake_.notify_all();
  for (std::thread& thread : threads_)
    thread.join();
}

std::size_t TaskPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return target_;
}

void TaskPool::resize(std::size_t threads) {
  {
    std::lock_guard lock(mutex_);
    target_ = std::max<std::size_t>(threads, 1);
    while (live_ < target_)
      start_thread();
  }
  wake_.notify_all();  // surplus threads leave once idle
}

void TaskPool::start_thread() {
  const std::size_t number = threads_.size();
  threads_.emplace_back([this] { work(); });
  ++live_;
  // Thread names are limited to 15 characters.
  const std::string thread_name = (name_ + "-" + std::to_string(number)).substr(0, 15);
  pthread_setname_np(threads_.back().native_handle(), thread_name.c_str());
}

void TaskPool::push(std::shared_ptr<detail::TaskCore> job) {
  bool signal = false;
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      queue_.push_back(std::move(job));
      job = nullptr;
      queued_.store(queue_.size());
      // A lingering thread takes the job without being woken: waking a sleeping thread is a
      // system call and a hand-off through the scheduler, which a burst of jobs (the calls a
      // frame starts) would otherwise pay once each. A thread already woken takes one too, and
      // wakes the next sleeper itself when it finds more queued (`work`), so that the thread
      // that queues a burst pays for one wake-up at most.
      signal = waking_ == 0 && wake_one_more();
    }
  }
  if (job) {
    job->close();
    return;
  }
  if (signal) wake_.notify_one();
}

bool TaskPool::wake_one_more() {
  if (sleeping_ <= waking_ || queue_.size() <= lingering_.load() + waking_) return false;
  ++waking_;
  return true;
}

void TaskPool::linger_for_job() {
  lingering_.fetch_add(1);
  const auto until = std::chrono::steady_clock::now() + linger;
  while (!leaving_.load() && queued_.load() == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::yield();
  lingering_.fetch_sub(1);
}

void TaskPool::work() {
  for (;;) {
    std::shared_ptr<detail::TaskCore> job;
    bool chain = false;
    // The wait below looks at the queue again under the lock, so a job queued as the look ends
    // is never missed.
    linger_for_job();
    {
      std::unique_lock lock(mutex_);
      ++sleeping_;
      wake_.wait(lock, [&] { return stopping_ || live_ > target_ || !queue_.empty(); });
      --sleeping_;
      // Any thread that leaves the wait stands for one of the wake-ups asked for.
      if (waking_ > 0) --waking_;
      if (!stopping_ && live_ > target_) {
        --live_;
        return;
      }
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
      queued_.store(queue_.size());
      running_.push_back(job);
      chain = wake_one_more();
    }
    if (chain) wake_.notify_one();
    job->execute();
    std::lock_guard lock(mutex_);
    std::erase(running_, job);
  }
}

// ---- The process-wide pools
// ----------------------------------------------------------------------

std::size_t TaskPoolThreadShare::threads_of(std::size_t total) const {
  const auto share = static_cast<std::size_t>(static_cast<double>(total) * percent);
  return std::clamp<std::size_t>(share, min_threads, std::max(min_threads, max_threads));
}

TaskPoolOptions::Counts TaskPoolOptions::counts(std::size_t available) const {
  const std::size_t total = std::clamp<std::size_t>(available, min_total_threads,
                                                    std::max(min_total_threads, max_total_threads));
  Counts out;
  out.io = io.threads_of(total);
  out.async_compute = async_compute.threads_of(total);
  const std::size_t taken = out.io + out.async_compute;
  out.compute = compute.threads_of(total > taken ? total - taken : 0);
  return out;
}

namespace {

struct Pools {
  std::mutex mutex;
  TaskPoolOptions options;
  std::unique_ptr<TaskPool> io;
  std::unique_ptr<TaskPool> async_compute;
  std::unique_ptr<TaskPool> compute;

  TaskPoolOptions::Counts counts() const {
    return options.counts(std::max<unsigned>(std::thread::hardware_concurrency(), 1));
  }
};

Pools& pools() {
  static Pools instance;
  return instance;
}

TaskPool& pool(std::unique_ptr<TaskPool> Pools::*member,
               std::size_t TaskPoolOptions::Counts::*count, const char* name) {
  Pools& p = pools();
  std::lock_guard lock(p.mutex);
  if (!(p.*member)) p.*member = std::make_unique<TaskPool>(p.counts().*count, name);
  return *(p.*member);
}

}  // namespace

void init_task_pools(const TaskPoolOptions& options) {
  Pools& p = pools();
  std::lock_guard lock(p.mutex);
  p.options = options;
  const TaskPoolOptions::Counts counts = p.counts();
  if (p.io) p.io->resize(counts.io);
  if (p.async_compute) p.async_compute->resize(counts.async_compute);
  if (p.compute) p.compute->resize(counts.compute);
}

TaskPool& io_task_pool() {
  return pool(&Pools::io, &TaskPoolOptions::Counts::io, "io");
}

TaskPool& async_compute_task_pool() {
  return pool(&Pools::async_compute, &TaskPoolOptions::Counts::async_compute, "async-compute");
}

TaskPool& compute_task_pool() {
  return pool(&Pools::compute, &TaskPoolOptions::Counts::compute, "compute");
}

}  // namespace ecs
