// The async runtime of the process: an asio io_context driven by named worker threads.
//
// Network work (HTTP transfers, MCP connections, child-process pipes) runs as coroutines on a
// runtime; the rest of the program hands work to it with `async::spawn` and gets results back
// through tasks and channels. A thread knows the runtime it works for (`current_runtime`): the
// runtime's workers always do, any other thread while it holds a `Runtime::Enter` guard.
//
// The process keeps one runtime of its own, the fallback runtime: one worker thread named
// "gantry-http", started on first need by a thread that works for no runtime, and kept until the
// process ends. Its single start attempt decides for the whole process; a failed start is
// remembered with its text and never retried.
#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

namespace async {

class Runtime;
// Shared ownership of a runtime. The last handle stops the runtime and joins its workers; a
// worker that drops the last handle hands that job to a short-lived thread of its own.
using RuntimeHandle = std::shared_ptr<Runtime>;

struct RuntimeOptions {
  std::string thread_name = "gantry-http";  // at most 15 bytes are shown by the system
  unsigned threads = 1;
};

class Runtime {
 public:
  // Starts the workers; the text says why they could not be started.
  static std::expected<RuntimeHandle, std::string> start(RuntimeOptions options = {});
  // A runtime without workers of its own: the thread that calls `run_here` drives it (a
  // background job's thread, which builds it, drives one future on it and drops it).
  static std::expected<RuntimeHandle, std::string> local(RuntimeOptions options = {});
  // Runs the loop of `runtime` on the calling thread, which works for it meanwhile (see
  // `current_runtime`), until `stop`. A handler that throws is reported and the loop goes on.
  static void run_here(const RuntimeHandle& runtime);
  // Makes `run_here` return once the handler running now is done.
  void stop() { context_.stop(); }

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime();

  asio::io_context& context() { return context_; }
  asio::io_context::executor_type executor() { return context_.get_executor(); }
  const std::string& name() const { return options_.thread_name; }
  // True on one of this runtime's worker threads.
  bool is_worker_thread() const;

  // Makes the calling thread count as working for the runtime until the guard goes.
  class Enter {
   public:
    explicit Enter(const RuntimeHandle& runtime);
    Enter(const Enter&) = delete;
    Enter& operator=(const Enter&) = delete;
    ~Enter();

   private:
    std::weak_ptr<Runtime> previous_;
  };

 private:
  explicit Runtime(RuntimeOptions options);
  void run_worker(std::weak_ptr<Runtime> self);
  void run_loop();

  RuntimeOptions options_;
  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> workers_;
  // The thread inside `run_here`, when one is.
  std::atomic<std::thread::id> driver_{};
};

// The runtime the calling thread works for, or null.
RuntimeHandle current_runtime();

// The process's fallback runtime, started by the first call; later calls see the same outcome.
std::expected<RuntimeHandle, std::string> fallback_runtime();

// The calling thread's runtime when it has one, else the fallback runtime.
std::expected<RuntimeHandle, std::string> current_or_fallback_runtime();

// Whether the fallback runtime's one start attempt has been made.
bool fallback_runtime_attempted();

namespace detail {
// Replaces how the fallback runtime is started; only before the first attempt (tests).
void set_fallback_starter(std::function<std::expected<RuntimeHandle, std::string>()> starter);
}  // namespace detail

}  // namespace async
