// Runtime workers, the per-thread runtime record and the process's fallback runtime.
#include "async/runtime.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <system_error>

namespace async {
namespace {

thread_local std::weak_ptr<Runtime> current;

// Destroying a runtime joins its workers, which a worker cannot do for itself.
void release_runtime(Runtime* runtime) {
  if (!runtime->is_worker_thread()) {
    delete runtime;
    return;
  }
  std::thread([runtime] { delete runtime; }).detach();
}

}  // namespace

Runtime::Runtime(RuntimeOptions options)
    : options_(std::move(options)), work_(asio::make_work_guard(context_)) {}

std::expected<RuntimeHandle, std::string> Runtime::start(RuntimeOptions options) {
  if (options.threads == 0) options.threads = 1;
  RuntimeHandle runtime(new Runtime(std::move(options)), release_runtime);
  try {
    for (unsigned i = 0; i < runtime->options_.threads; ++i) {
      auto& worker = runtime->workers_.emplace_back(
          [raw = runtime.get(), self = std::weak_ptr<Runtime>(runtime)] { raw->run_worker(self); });
      // Named here rather than by the worker, so the name is in place when start returns.
      pthread_setname_np(worker.native_handle(),
                         runtime->options_.thread_name.substr(0, 15).c_str());
    }
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
  return runtime;
}

Runtime::~Runtime() {
  work_.reset();
  context_.stop();
  for (auto& worker : workers_) {
    if (!worker.joinable()) continue;
    if (worker.get_id() == std::this_thread::get_id()) {
      worker.detach();
      continue;
    }
    worker.join();
  }
}

std::expected<RuntimeHandle, std::string> Runtime::local(RuntimeOptions options) {
  try {
    return RuntimeHandle(new Runtime(std::move(options)), release_runtime);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

void Runtime::run_here(const RuntimeHandle& runtime) {
  Enter entered(runtime);
  runtime->driver_.store(std::this_thread::get_id());
  runtime->run_loop();
  runtime->driver_.store(std::thread::id());
}

bool Runtime::is_worker_thread() const {
  if (driver_.load() == std::this_thread::get_id()) return true;
  for (const auto& worker : workers_) {
    if (worker.get_id() == std::this_thread::get_id()) return true;
  }
  return false;
}

void Runtime::run_worker(std::weak_ptr<Runtime> self) {
  current = std::move(self);
  run_loop();
}

void Runtime::run_loop() {
  // A handler that throws must not end the worker (nor the process): report and keep running.
  for (;;) {
    try {
      context_.run();
      return;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: a task failed: %s\n", options_.thread_name.c_str(), e.what());
    } catch (...) {
      std::fprintf(stderr, "%s: a task failed\n", options_.thread_name.c_str());
    }
  }
}

Runtime::Enter::Enter(const RuntimeHandle& runtime) : previous_(std::move(current)) {
  current = runtime;
}

Runtime::Enter::~Enter() {
  current = std::move(previous_);
}

RuntimeHandle current_runtime() {
  return current.lock();
}

namespace {

struct Fallback {
  std::once_flag once;
  std::atomic<bool> attempted = false;
  std::function<std::expected<RuntimeHandle, std::string>()> starter;
  // The outcome is kept for the life of the process: the runtime is never shut down, so its
  // handle lives in storage that is never destroyed.
  RuntimeHandle* runtime = nullptr;
  std::string failure;
};

Fallback& fallback() {
  static Fallback* state = new Fallback;
  return *state;
}

}  // namespace

std::expected<RuntimeHandle, std::string> fallback_runtime() {
  auto& state = fallback();
  std::call_once(state.once, [&state] {
    auto started = state.starter ? state.starter() : Runtime::start();
    if (started) {
      state.runtime = new RuntimeHandle(std::move(*started));
    } else {
      state.failure = std::move(started.error());
    }
    state.attempted.store(true, std::memory_order_release);
  });
  if (state.runtime) return *state.runtime;
  return std::unexpected(state.failure);
}

std::expected<RuntimeHandle, std::string> current_or_fallback_runtime() {
  if (auto runtime = current_runtime()) return runtime;
  return fallback_runtime();
}

bool fallback_runtime_attempted() {
  return fallback().attempted.load(std::memory_order_acquire);
}

namespace detail {
void set_fallback_starter(std::function<std::expected<RuntimeHandle, std::string>()> starter) {
  fallback().starter = std::move(starter);
}
}  // namespace detail

}  // namespace async
