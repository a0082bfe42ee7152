// The waiting-runner slot: one runner started ahead of its job while the library window is open.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "agent/tools/sandbox/python_run.h"
#include "agent/tools/sandbox/workspace.h"
#include "sandbox/grants.h"
#include "system/process_temp.h"
#include "waiting_runner.h"

namespace corvella::sandbox {
namespace {

namespace fs = std::filesystem;

struct WaitingRunnerSlot {
  std::mutex lock;
  std::condition_variable start_ended;  // woken with every change of `generation`
  std::optional<detail::WaitingRunner> runner;
  bool starting = false;
  std::uint32_t generation = 0;
  bool open = false;
  int threads = 0;  // start threads not yet ended; woken on `start_ended` as each ends
};

// Never freed: a start thread may still end while the process exits.
WaitingRunnerSlot& runner_slot() {
  static auto* slot = new WaitingRunnerSlot();
  return *slot;
}

// Ends the runner's process, then removes the job folder no run took.
void drop_unused_runner(std::optional<detail::WaitingRunner> runner) {
  if (!runner) return;
  const fs::path folder = runner->build.job_folder;
  runner.reset();
  (void)remove_job_folder(folder);
}

std::optional<detail::WaitingRunner> prepare_waiting_runner() {
  auto build = write_runner_modules(OwnWorkspace{});
  if (!build) return std::nullopt;
  json::Value wait = json::Value::object();
  wait["wait"] = true;
  wait["workspace"] = build->workspace ? json::Value(build->workspace->string()) : json::Value();
  auto remove = [&] { (void)remove_tree(build->job_folder); };
  if (!write_runner_file(build->job_folder / "wait.json", json::write(wait))) {
    remove();
    return std::nullopt;
  }
  // No time limit: the runner waits as long as the window is open.
  SandboxJob job = detail::runner_sandbox_request(*build, "wait.json", std::chrono::seconds(0));
  auto child = sandbox_spawn(job);
  if (!child) {
    remove();
    return std::nullopt;
  }
  return detail::WaitingRunner{std::move(*build), std::move(*child)};
}

void start_waiting_runner() {
  std::optional<detail::WaitingRunner> made;
  try {
    made = prepare_waiting_runner();
  } catch (...) {
    // A failed start is not reported: the next run builds its folder itself.
  }
  std::optional<detail::WaitingRunner> dropped;
  WaitingRunnerSlot& slot = runner_slot();
  {
    std::lock_guard hold(slot.lock);
    slot.starting = false;
    if (slot.open && made) {
      dropped = std::exchange(slot.runner, std::move(made));
    } else {
      dropped = std::move(made);
    }
    ++slot.generation;
  }
  slot.start_ended.notify_all();
  drop_unused_runner(std::move(dropped));
}

}  // namespace

namespace detail {

std::optional<WaitingRunner> take_waiting_runner() {
  WaitingRunnerSlot& slot = runner_slot();
  std::optional<WaitingRunner> taken;
  {
    std::unique_lock hold(slot.lock);
    slot.start_ended.wait(hold, [&] { return !slot.starting; });
    taken = std::exchange(slot.runner, std::nullopt);
  }
  runner_thread();
  return taken;
}

}  // namespace detail

void open_waiting_runner_slot() {
  WaitingRunnerSlot& slot = runner_slot();
  std::lock_guard hold(slot.lock);
  slot.open = true;
}

void close_waiting_runner_slot() {
  WaitingRunnerSlot& slot = runner_slot();
  std::optional<detail::WaitingRunner> dropped;
  {
    std::lock_guard hold(slot.lock);
    slot.open = false;
    dropped = std::exchange(slot.runner, std::nullopt);
  }
  drop_unused_runner(std::move(dropped));
}

namespace {

// At exit the slot closes and a start still under way is waited for: it reads the process's
// temporary folder and the sandbox's grants, which the exit destroys.
void end_runner_starts_at_exit() {
  WaitingRunnerSlot& slot = runner_slot();
  std::unique_lock hold(slot.lock);
  slot.open = false;
  slot.start_ended.wait_for(hold, std::chrono::seconds(10), [&] { return slot.threads == 0; });
}

// The wait above must run before those statics go, so they are made before it is registered
// (the exit destroys in the reverse order of making and registering).
void register_exit_wait() {
  static const bool registered = [] {
    (void)corvella_system::process_temp_folder();
    (void)sandbox_grants();
    return std::atexit(end_runner_starts_at_exit) == 0;
  }();
  (void)registered;
}

}  // namespace

void runner_thread() {
  WaitingRunnerSlot& slot = runner_slot();
  {
    std::lock_guard hold(slot.lock);
    if (slot.runner || slot.starting || !slot.open) return;
  }
  register_exit_wait();
  {
    std::lock_guard hold(slot.lock);
    if (slot.runner || slot.starting || !slot.open) return;
    slot.starting = true;
    ++slot.threads;
  }
  try {
    std::thread([] {
      detail::name_thread("corvella-runner-start");
      start_waiting_runner();
      WaitingRunnerSlot& ended = runner_slot();
      {
        std::lock_guard hold(ended.lock);
        --ended.threads;
      }
      ended.start_ended.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    {
      std::lock_guard hold(slot.lock);
      slot.starting = false;
      --slot.threads;
    }
    slot.start_ended.notify_all();
  }
}

WaitingRunnerState waiting_runner_state() {
  WaitingRunnerSlot& slot = runner_slot();
  std::lock_guard hold(slot.lock);
  return WaitingRunnerState{slot.open, slot.runner.has_value(), slot.starting, slot.generation};
}

bool wait_for_runner_start(std::chrono::milliseconds limit) {
  WaitingRunnerSlot& slot = runner_slot();
  std::unique_lock hold(slot.lock);
  return slot.start_ended.wait_for(hold, limit, [&] { return !slot.starting; });
}

}  // namespace corvella::sandbox
