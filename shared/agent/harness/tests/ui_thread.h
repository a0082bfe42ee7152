// The test's stand-in for PowerPoint's UI thread: it drains a chat's event channel when the
// pane wake hook fires, as the pane's handler does.
#pragma once

#include <dirent.h>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "agent/harness/harness.h"
#include "agent/wake/pane_wake_hook.h"
#include "async/runtime.h"

namespace corvella::agent::harness::test_support {

class PaneWakeups {
 public:
  PaneWakeups() {
    set_pane_wake_hook([this] {
      std::lock_guard lock(mutex_);
      ++wakes_;
      changed_.notify_all();
    });
  }
  ~PaneWakeups() { set_pane_wake_hook({}); }
  PaneWakeups(const PaneWakeups&) = delete;
  PaneWakeups& operator=(const PaneWakeups&) = delete;

  // The next event, waiting for wake-ups; nullopt when none came within the timeout.
  std::optional<HarnessEvent> next_event(
      async::Receiver<HarnessEvent>& events,
      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    for (;;) {
      const auto seen = wakes_;
      lock.unlock();
      if (auto event = events.try_receive()) return event;
      lock.lock();
      if (!changed_.wait_until(lock, deadline, [&] { return wakes_ != seen; })) {
        lock.unlock();
        return events.try_receive();
      }
    }
  }

  int wakes() {
    std::lock_guard lock(mutex_);
    return wakes_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int wakes_ = 0;
};

// How many threads of this process have a name that begins with `prefix`.
inline int threads_named(const std::string& prefix) {
  int count = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return -1;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind(prefix, 0) == 0) ++count;
  }
  closedir(tasks);
  return count;
}

// Waits until no thread has a name that begins with `prefix`; false after the timeout. A
// listing of /proc/self/task can skip a thread while another thread ends, so the answer is
// taken only once several listings in a row agree.
inline bool threads_end(const std::string& prefix,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int quiet = 0;
  while (quiet < 5) {
    quiet = threads_named(prefix) == 0 ? quiet + 1 : 0;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Waits until `holds` is true; false after the timeout.
template <class Condition>
bool eventually(Condition holds, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

inline async::RuntimeHandle make_runtime(const char* name) {
  auto runtime = async::Runtime::start({name, 1});
  if (!runtime) throw std::runtime_error(runtime.error());
  return *runtime;
}

}  // namespace corvella::agent::harness::test_support
