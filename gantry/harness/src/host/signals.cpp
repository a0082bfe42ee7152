#include "gantry/harness/host/signals.h"

#include <atomic>
#include <mutex>

#include <fmt/format.h>

#include "gantry/harness/host/exit.h"
#include "system/signals.h"
#include "trace/subscriber.h"

namespace gantry_harness::host::signals {

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

// The process-wide values shared by the signal thread and the worlds. Each cell is set at most
// once; a mutex guards the setting (never taken by anything that could be interrupted by a
// signal: the signal thread is an ordinary thread), and readers see a published value through
// the atomic flag.
struct OnceCell {
  std::mutex mutex;
  std::atomic<bool> set{false};
};

OnceCell first_signal_cell;
SteadyTime first_signal_time;

OnceCell signal_wake_cell;
std::optional<gantry_ecs::tasks::Wake> signal_wake;

std::atomic<bool> exit_asked{false};

// The first call stores `now`; every call returns the stored time.
SteadyTime record_first_signal(SteadyTime now) {
  if (!first_signal_cell.set.load(std::memory_order_acquire)) {
    const std::lock_guard lock(first_signal_cell.mutex);
    if (!first_signal_cell.set.load(std::memory_order_relaxed)) {
      first_signal_time = now;
      first_signal_cell.set.store(true, std::memory_order_release);
    }
  }
  return first_signal_time;
}

const gantry_ecs::tasks::Wake* lent_wake() {
  return signal_wake_cell.set.load(std::memory_order_acquire) ? &*signal_wake : nullptr;
}

void trigger_signal_exit(ecs::Commands& commands) {
  commands.trigger(exit::Exit{exit::ExitReason::signal()});
}

}  // namespace

SignalAction signal_action(SteadyTime first, SteadyTime now) {
  const auto whole_seconds = std::chrono::duration_cast<std::chrono::seconds>(now - first);
  return whole_seconds >= hard_exit_after ? SignalAction::EndNow : SignalAction::Wake;
}

std::optional<SteadyTime> first_signal() {
  if (!first_signal_cell.set.load(std::memory_order_acquire)) return std::nullopt;
  return first_signal_time;
}

void on_console_signal() {
  const SteadyTime now = std::chrono::steady_clock::now();
  const SteadyTime first = record_first_signal(now);
  if (signal_action(first, now) == SignalAction::EndNow) {
    corvella_system::end_process_now(signal_exit_code);
  }
  if (const gantry_ecs::tasks::Wake* wake = lent_wake()) wake->wake();
}

void exit_on_signal_build_closure(ecs::Opt<ecs::Res<gantry_ecs::tasks::Wake>> wake) {
  if (!wake || signal_wake_cell.set.load(std::memory_order_acquire)) return;
  const std::lock_guard lock(signal_wake_cell.mutex);
  if (signal_wake_cell.set.load(std::memory_order_relaxed)) return;
  signal_wake = *wake;
  signal_wake_cell.set.store(true, std::memory_order_release);
}

void exit_on_signal(ecs::Commands commands) {
  if (!signal_arrived()) return;
  if (exit_asked.exchange(true)) return;
  trigger_signal_exit(commands);
}

void exit_when_unread(ecs::Local<bool> asked, ecs::Res<ExitWhenUnread> unread,
                      ecs::Commands commands) {
  if (*asked) return;
  if (!unread->test || !unread->test()) return;
  *asked = true;
  trigger_signal_exit(commands);
}

void ExitOnSignalPlugin::build(ecs::App& app) {
  if (auto installed = corvella_system::install_console_signal_handler(&on_console_signal);
      !installed) {
    trace::event(trace::Level::warn, log_target,
                 fmt::format("signals will not exit cleanly: {}", installed.error()));
  }
  app.add_systems(ecs::PostStartup{},
                  ECS_SYSTEM(gantry_harness::host::signals::exit_on_signal_build_closure));
  app.add_systems(ecs::First{},
                  ECS_SYSTEM(gantry_harness::host::signals::exit_when_unread)
                      .run_if(ecs::resource_exists<ExitWhenUnread>()),
                  ECS_SYSTEM(gantry_harness::host::signals::exit_on_signal));
}

}  // namespace gantry_harness::host::signals
