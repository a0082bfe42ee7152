#include "agent/jobs/job.h"

#include <pthread.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include <asio/co_spawn.hpp>

#include "async/runtime.h"

namespace corvella::agent::jobs {

namespace {

struct JobLog {
  std::mutex lock;
  std::function<void(std::string_view)> sink;
};

JobLog& job_log() {
  static JobLog* log = new JobLog;
  return *log;
}

// The jobs running now. Never destroyed: a job may end while the process's statics go.
struct Running {
  std::mutex lock;
  std::condition_variable ended;
  std::size_t count = 0;
};

Running& running() {
  static Running* jobs = new Running;
  return *jobs;
}

void job_ended() {
  Running& jobs = running();
  std::lock_guard guard(jobs.lock);
  --jobs.count;
  jobs.ended.notify_all();
}

std::string thrown_text() {
  try {
    throw;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown fault";
  }
}

}  // namespace

std::string system_thread_name(std::string_view name) {
  if (name.size() <= thread_name_bytes) return std::string(name);
  std::size_t end = thread_name_bytes;
  // Never cut between the bytes of one character: back up over continuation bytes.
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
    --end;
  return std::string(name.substr(0, end));
}

void set_job_log(std::function<void(std::string_view)> log) {
  auto& cell = job_log();
  std::lock_guard guard(cell.lock);
  cell.sink = std::move(log);
}

void write_job_log(std::string_view line) {
  auto& cell = job_log();
  std::lock_guard guard(cell.lock);
  if (cell.sink) cell.sink(line);
}

std::expected<void, std::string> spawn_job(std::string name, JobWork work) {
  {
    std::lock_guard guard(running().lock);
    ++running().count;
  }
  try {
    std::thread thread([name, work = std::move(work)]() mutable {
      ::pthread_setname_np(::pthread_self(), system_thread_name(name).c_str());
      // Nothing may leave a thread's edge: a throw there would end the whole host process.
      try {
        work();
      } catch (...) {
        write_job_log("panic: " + name + ": " + thrown_text());
      }
      // What the work held is gone by now; only the thread's own end is left.
      work = nullptr;
      job_ended();
    });
    thread.detach();
    return {};
  } catch (const std::system_error& error) {
    job_ended();
    return std::unexpected(std::string(error.what()));
  }
}

bool wait_for_jobs(std::chrono::milliseconds bound) {
  Running& jobs = running();
  std::unique_lock guard(jobs.lock);
  return jobs.ended.wait_for(guard, bound, [&] { return jobs.count == 0; });
}

std::size_t running_jobs() {
  Running& jobs = running();
  std::lock_guard guard(jobs.lock);
  return jobs.count;
}

bool block_on(asio::awaitable<void> future) {
  char name[16] = "corvella-job";
  (void)::pthread_getname_np(::pthread_self(), name, sizeof name);
  auto runtime = async::Runtime::local({name, 1});
  if (!runtime) return false;
  std::exception_ptr thrown;
  asio::co_spawn((*runtime)->executor(), std::move(future),
                 [&thrown, &runtime](std::exception_ptr failure) {
                   thrown = std::move(failure);
                   (*runtime)->stop();
                 });
  async::Runtime::run_here(*runtime);
  // What is ready already runs once more: an HTTP transfer whose answer was read to its end is
  // let go by the multi only when libcurl reports it done, and until then it holds the runtime it
  // runs on (runtime, context, multi, transfer, runtime), which would never be freed.
  (*runtime)->context().restart();
  (*runtime)->context().poll();
  // Dropping the runtime ends whatever the future left spawned on it.
  runtime->reset();
  if (thrown) std::rethrow_exception(thrown);
  return true;
}

RunningMarkGuard::~RunningMarkGuard() {
  running_->store(false, std::memory_order_release);
  if (!after_) return;
  try {
    after_();
  } catch (...) {
    write_job_log("panic: " + thrown_text());
  }
}

}  // namespace corvella::agent::jobs
